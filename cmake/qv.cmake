# Build helpers shared by every area.
#
# qv_area(<name> SOURCES ... [LIBS ...])
#   One engine area (engine/gameengine/<area> or engine/platform/<layer>) as an
#   OBJECT library named qv_<name>; every area is folded into the static
#   library qvengine.
# qv_link_engine(<target>)
#   Links a program against the engine, including the engine's global
#   allocation operators, which must be linked directly into every program.
# qv_test(<name> SOURCES ... [LIBS ...])
#   One GoogleTest executable test_<name>, registered with CTest.
# qv_bench(<name> SOURCES ... [LIBS ...])
#   One Google Benchmark executable bench_<name> (its main comes from the library).
# qv_fuzz(<name> SOURCES ... LIBS ... CORPUS <file or folder> [MAX_LEN <bytes>])
#   One libFuzzer program fuzz_<name>, only in QV_FUZZ builds. LIBS must name
#   every area object library it needs (objects do not come transitively).
#   The seed corpus and the longest input go to the run list of scripts/fuzz.sh.
# qv_glob(<var> <pattern>)
#   The files of the current source folder matching the pattern, re-read when
#   files are added, so an area's list needs no edit (and no merge).

set_property(GLOBAL PROPERTY QV_AREAS "")

add_library(qv_includes INTERFACE)
target_include_directories(qv_includes INTERFACE ${PROJECT_SOURCE_DIR}/engine)

function(qv_area name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(qv_${name} OBJECT ${A_SOURCES})
  target_link_libraries(qv_${name} PUBLIC qv_includes ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY QV_AREAS qv_${name})
endfunction()

function(qv_link_engine target)
  target_link_libraries(${target} PRIVATE qvengine qv_newdelete)
endfunction()

function(qv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(QV_SANITIZE STREQUAL "thread")
    # The thread-sanitized build runs only the suites named <Thing>Threads:
    # compile only the test files that hold such suites (and support files
    # that hold no tests at all), which keeps that build small.
    set(kept "")
    foreach(src ${A_SOURCES})
      get_filename_component(path ${src} ABSOLUTE)
      file(READ ${path} text)
      if(text MATCHES "TEST(_F|_P)?\\([A-Za-z0-9_]*Threads," OR NOT text MATCHES "TEST(_F|_P)?\\(")
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(has_threads FALSE)
    foreach(src ${kept})
      get_filename_component(path ${src} ABSOLUTE)
      file(READ ${path} text)
      if(text MATCHES "TEST(_F|_P)?\\([A-Za-z0-9_]*Threads,")
        set(has_threads TRUE)
      endif()
    endforeach()
    if(NOT has_threads)
      return()
    endif()
    set(A_SOURCES ${kept})
  endif()
  add_executable(test_${name} ${A_SOURCES})
  qv_link_engine(test_${name})
  target_link_libraries(test_${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${A_LIBS})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test framework's headers are the heaviest part of every test file.
  target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <string> <vector> <cstdint> <cstring>)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

function(qv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  qv_link_engine(bench_${name})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY QV_BENCHES bench_${name})
endfunction()

# Adds every immediate sub-folder of the current source folder that has a
# CMakeLists.txt, so new areas need no edit of a shared list.
function(qv_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ENGINE: the target runs engine code, so it links the engine areas and the
# build information the core's crash handler reports.
function(qv_fuzz name)
  cmake_parse_arguments(A "ENGINE" "CORPUS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT QV_FUZZ)
    return()
  endif()
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 4096)
  endif()
  if(A_ENGINE)
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/engine/gameengine/buildinfo.cpp)
    list(APPEND A_LIBS qv_meta qv_resource qv_stream qv_core qv_platform_codec qv_platform_crash qv_platform_os
         qv_newdelete)
  endif()
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE qv_includes ${A_LIBS})
  if(A_ENGINE)
    add_dependencies(fuzz_${name} qv_buildid)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_BINARY_DIR}/engine/generated)
  endif()
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz-targets.txt "fuzz_${name}|${PROJECT_BINARY_DIR}/fuzz/fuzz_${name}|${A_CORPUS}|${A_MAX_LEN}\n")
endfunction()

function(qv_glob var pattern)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()
