# The malformed-row cases of tools/metagen: each fixture under metagen/ names
# in its first line ("# expect: <line>: <message>") the row that must stop the
# generator; the generator must exit non-zero and print "<file>:<line>: error:"
# with the message and the row. Then a build whose custom command runs the
# generator over one such table must stop.
#
# -D METAGEN=<generator> -D CASES=<fixture folder> -D WORK=<scratch folder>
#   -D GENERATOR=<CMake generator of the scratch build>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB cases "${CASES}/*.bad.table" "${CASES}/*.bad.list")
list(LENGTH cases count)
if(count EQUAL 0)
  message(FATAL_ERROR "no cases under ${CASES}")
endif()

# The expected line and message of a fixture, and the text of that row (read
# as text, not as a list: rows hold brackets and blank lines count).
function(expectation file out_line out_message out_row)
  file(READ "${file}" content)
  if(NOT content MATCHES "^# expect: ([0-9]+): ([^\n]*)")
    message(FATAL_ERROR "${file}: the first line is not '# expect: <line>: <message>'")
  endif()
  set(line ${CMAKE_MATCH_1})
  set(${out_line} ${line} PARENT_SCOPE)
  set(${out_message} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(rest "${content}")
  foreach(skipped RANGE 2 ${line})
    string(FIND "${rest}" "\n" newline)
    math(EXPR newline "${newline} + 1")
    string(SUBSTRING "${rest}" ${newline} -1 rest)
  endforeach()
  string(FIND "${rest}" "\n" newline)
  string(SUBSTRING "${rest}" 0 ${newline} row)
  string(STRIP "${row}" row)
  set(${out_row} "${row}" PARENT_SCOPE)
endfunction()

# What stopped (a case or the build) failed, and its output names the place
# and shows the row.
function(expect_stopped what result output place row)
  if(result EQUAL 0)
    message(FATAL_ERROR "${what}: went on past the malformed row")
  endif()
  foreach(expected "${place}" "${row}")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: expected \"${expected}\" in:\n${output}")
    endif()
  endforeach()
  message(STATUS "${what}: stopped at ${place}")
endfunction()

# The well-formed table beside the cases goes through.
file(MAKE_DIRECTORY "${WORK}/valid")
execute_process(COMMAND "${METAGEN}" --area malformed --out "${WORK}/valid" "${CASES}/valid.table"
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/valid/metagen_table_valid.cpp")
  message(FATAL_ERROR "valid.table was refused:\n${err}")
endif()

foreach(case ${cases})
  get_filename_component(name "${case}" NAME)
  expectation("${case}" line message row)
  if(case MATCHES "\\.list$")
    set(arguments --list "${case}" "${CASES}/valid.table")
  else()
    set(arguments "${case}")
  endif()
  file(MAKE_DIRECTORY "${WORK}/${name}")
  execute_process(COMMAND "${METAGEN}" --area malformed --out "${WORK}/${name}" ${arguments}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_stopped("${name}" "${result}" "${err}" "${name}:${line}: error: ${message}" "${row}")
endforeach()

# The generator's exit stops a build that runs it.
set(project "${WORK}/build-project")
file(MAKE_DIRECTORY "${project}")
set(bad "${CASES}/badflags.bad.table")
expectation("${bad}" line message row)
file(WRITE "${project}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.20)
project(metagen_stop NONE)
add_custom_command(OUTPUT \${CMAKE_BINARY_DIR}/metagen.stamp
  COMMAND \"${METAGEN}\" --area malformed --out \${CMAKE_BINARY_DIR}/out \"${bad}\"
  COMMAND \${CMAKE_COMMAND} -E touch \${CMAKE_BINARY_DIR}/metagen.stamp
  DEPENDS \"${bad}\" VERBATIM)
add_custom_target(tables ALL DEPENDS \${CMAKE_BINARY_DIR}/metagen.stamp)
")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/b" -G "${GENERATOR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the scratch build did not configure:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${project}/b"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_stopped("the build" "${result}" "${out}${err}" "badflags.bad.table:${line}: error: ${message}" "${row}")
