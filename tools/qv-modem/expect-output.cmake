# Runs the command after "--" and passes only when it exits with status 0 and its output (both
# streams) matches PATTERN, a CMake regular expression. ctest's PASS_REGULAR_EXPRESSION alone
# ignores the status, so a sanitizer's report after the matching line would pass.
#   cmake -DPATTERN=<regex> -P expect-output.cmake -- <command> <arguments>...
set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 0 ${last})
  if(after_separator)
    # Escaped, a ';' in an argument (a shell command line's) stays inside it.
    string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${index}}")
    list(APPEND command "${argument}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED PATTERN)
  message(FATAL_ERROR "usage: cmake -DPATTERN=<regex> -P expect-output.cmake -- <command>...")
endif()

execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the command ended with status ${status}")
endif()
if(NOT output MATCHES "${PATTERN}")
  message(FATAL_ERROR "the output does not match: ${PATTERN}")
endif()
