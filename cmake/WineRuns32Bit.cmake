# WINE_RUNS_32_BIT: whether Wine here runs 32-bit Windows programs. That needs Wine's 32-bit half, which runs
# only where the Linux kernel runs 32-bit programs; WINE_32_BIT_MISSING says why not.
include_guard(GLOBAL)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-runs-32-bit RESULT_VARIABLE status OUTPUT_QUIET
                ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE)
if(status EQUAL 0)
  set(WINE_RUNS_32_BIT TRUE CACHE INTERNAL "")
else()
  set(WINE_RUNS_32_BIT FALSE CACHE INTERNAL "")
  set(WINE_32_BIT_MISSING "${why}" CACHE INTERNAL "")
endif()
