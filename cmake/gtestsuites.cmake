# CTest entries for one GoogleTest program, one per test suite (run after each
# link by qv_test): `<Suite>.*` runs the program with --gtest_filter=<Suite>.*.
# One process per suite rather than per test: starting a test program costs
# more than most of its tests. Also sets <TARGET>_TESTS to the entries, for
# scripts that set properties on them.
#
# -D EXE=<program> -D OUT=<ctest file to write> -D TARGET=<target name>
# -D DATA=<folder for QV_TEST_DATA> -D DIR=<working folder>
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${DIR}"
                TIMEOUT 60
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# Suite lines start at the first column and end in a dot, perhaps followed by
# a comment ("Suite.  # TypeParam = int"); test lines are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    # Disabled suites stay disabled, as GoogleTest's own runs leave them.
    if(NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

# The GL dispatch library aborts a test program that calls GL on a thread
# with no current context (otherwise such a call does nothing, silently).
set(script "")
set(names "")
foreach(suite IN LISTS suites)
  set(name "${suite}.*")
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==] "
         "ENVIRONMENT [==[QV_TEST_DATA=${DATA};__GLVND_APP_ERROR_CHECKING=1]==])\n")
  list(APPEND names "[==[${name}]==]")
endforeach()
list(JOIN names " " names)
string(APPEND script "set(${TARGET}_TESTS ${names})\n")
file(WRITE "${OUT}" "${script}")
