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
  add_executable(test_${name} ${A_SOURCES})
  qv_link_engine(test_${name})
  target_link_libraries(test_${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${A_LIBS})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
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

function(qv_glob var pattern)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()
