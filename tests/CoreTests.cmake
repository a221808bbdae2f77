# The core's tests, for every platform: the Linux suite and the Windows one (win32/) both include this file and
# register the tests in their own way. core_test_support comes from support/.
set(core_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# The registration file, the body, the reply, the window's rules.
add_executable(core_tests
  ${core_tests_dir}/ProfileReaderTest.cpp
  ${core_tests_dir}/RegistrationFileTest.cpp
  ${core_tests_dir}/RegistrationBodyTest.cpp
  ${core_tests_dir}/ReplyTextTest.cpp
  ${core_tests_dir}/FormRulesTest.cpp
)
target_link_libraries(core_tests PRIVATE registration core_test_support GTest::gtest_main)
