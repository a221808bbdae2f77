# The Windows tests under Wine. ctest runs every Windows test program under Wine (scripts/wine-session, the
# cross-compiling emulator), in a session of the run's own inside the build folder (WINE_SESSION): a prefix and
# an X server, which the wine.start fixture creates and wine.stop removes.
#
# A 32-bit program is tried on a 32-bit Windows (WINEARCH=win32), not on a 64-bit one. That needs Wine's 32-bit
# half, which runs only where the Linux kernel runs 32-bit programs; where it cannot, the tests under Wine are
# listed but disabled, and the checks made on Linux still run.
#
#   add_wine_session(WARM_UP target)        the wine fixture: the session, warmed by running `target` in it
#   add_wine_tests(target [SHOWS_WINDOWS])  each test of the GoogleTest program `target`, run in the session;
#                                           sets <target>_tests to their names
include_guard(GLOBAL)
include(GoogleTest)
include(WineRuns32Bit)

if(CMAKE_CROSSCOMPILING)
  set(WINE_SESSION ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-session run ${WINE_SESSION})
endif()

set(WINE_TESTS_DISABLED FALSE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(WINE_ARCH win32)
  if(NOT WINE_RUNS_32_BIT)
    set(WINE_TESTS_DISABLED TRUE)
    message(WARNING "${WINE_32_BIT_MISSING}: the 32-bit program's tests under Wine are disabled")
  endif()
else()
  set(WINE_ARCH win64)
endif()

# The session is warmed before the first test: a new prefix's first window, text and request take far longer
# than later ones, most of all on a loaded machine.
function(add_wine_session)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "WARM_UP" "")
  add_test(NAME wine.start COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-session start ${WINE_SESSION} ${WINE_ARCH}
                                   $<TARGET_FILE:${arg_WARM_UP}>)
  add_test(NAME wine.stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-session stop ${WINE_SESSION})
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 1200)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
  if(WINE_TESTS_DISABLED)
    set_tests_properties(wine.start wine.stop PROPERTIES DISABLED TRUE)
  endif()
endfunction()

# Each test of a GoogleTest program, found in its sources (listing them would need Wine before the session
# exists); one the program does not have fails rather than passing with nothing run. Tests that show windows
# take the session's one desktop in turns.
function(add_wine_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHOWS_WINDOWS" "" "")
  gtest_add_tests(TARGET ${target} TEST_LIST tests)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900
                       FAIL_REGULAR_EXPRESSION "Running 0 tests")
  if(arg_SHOWS_WINDOWS)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
  if(WINE_TESTS_DISABLED)
    set_tests_properties(${tests} PROPERTIES DISABLED TRUE)
  endif()
  set(${target}_tests ${tests} PARENT_SCOPE)
endfunction()
