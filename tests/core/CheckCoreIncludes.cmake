# Fails when a file of the core (CORE_DIR, its platform folders aside) includes anything but the C++ standard
# library and the core's own headers.
set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits
  clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg cstddef
  cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected filesystem
  format forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator
  latch limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
  stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version)
# The declaration of the platform's profile-string call is the one header that may name the platform's own.
file(GLOB core_files ${CORE_DIR}/*.h ${CORE_DIR}/*.cpp)
list(FILTER core_files EXCLUDE REGEX "/Module1\\.h$")
set(offences "")
foreach(path IN LISTS core_files)
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<([^>]+)>")
      list(FIND standard_headers "${CMAKE_MATCH_1}" known)
      if(known EQUAL -1)
        string(APPEND offences "\n  ${path}: ${line}")
      endif()
    elseif(NOT line MATCHES "\"registration/[A-Za-z0-9]+\\.h\"")
      string(APPEND offences "\n  ${path}: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH core_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no core files found in ${CORE_DIR}")
endif()
if(offences)
  message(FATAL_ERROR "the core includes more than the standard library:${offences}")
endif()
message(STATUS "${count} core files include the standard library only")
