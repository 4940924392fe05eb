# Build helpers shared by every area.
#
# qv_area(<name> SOURCES ... [LIBS ...])
#   One engine area (engine/gameengine/<area> or engine/platform/<layer>) as an
#   OBJECT library named qv_<name>; every area is folded into the static
#   library qvengine. A unity build (QV_ENGINE_UNITY_BATCH).
# qv_link_engine(<target>)
#   Links a program against the engine, including the engine's global
#   allocation operators, which must be linked directly into every program.
# qv_test(<name> SOURCES ... [LIBS ...])
#   One GoogleTest executable test_<name>, registered with CTest one entry per
#   test suite ("<Suite>.*"); a unity build (qv_unity).
# qv_bench(<name> SOURCES ... [LIBS ...])
#   One Google Benchmark executable bench_<name> (its main comes from the
#   library), built only by the target qv_bench_all; a unity build (qv_unity).
# qv_fuzz(<name> SOURCES ... LIBS ... CORPUS <file or folder> [MAX_LEN <bytes>])
#   One libFuzzer program fuzz_<name>, only in QV_FUZZ builds. LIBS must name
#   every area object library it needs (objects do not come transitively).
#   The seed corpus and the longest input go to the run list of scripts/fuzz.sh.
# qv_metagen(<area> <var> [LIST <registration list>])
#   Runs tools/metagen over tools/metagen/tables/<area>/*.table; <var> gets the
#   generated sources (descriptions, instances, the area's type catalogue and,
#   with LIST, the start-up registration lists) for the area's SOURCES. An area
#   above meta joins Meta::InstallAreaCatalogues (engine/CMakeLists.txt).
# qv_glob(<var> <pattern>)
#   The files of the current source folder matching the pattern, re-read when
#   files are added, so an area's list needs no edit (and no merge).
#
# Precompiled headers (QV_PCH): the platform areas, core and stream compile
# with one precompiled header of the standard headers the engine uses, built
# once (target qv_pch_engine); the game engine areas from meta up with one that
# adds the core and meta headers nearly all of their files include (strings,
# symbols, handles, the type descriptions, the containers, property sets:
# qv_pch_gameengine); every test program with one of the test framework and
# the same standard headers (qv_pch_tests; the platform layers' tests have
# names of their own that the engine's would clash with). Parsing them was
# most of the time of a typical engine file. QV_PCH=OFF compiles without
# them, to check that each file includes what it uses.

set_property(GLOBAL PROPERTY QV_AREAS "")
set_property(GLOBAL PROPERTY QV_AREA_DIRS "")

set(QV_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <bit> <charconv> <cmath> <condition_variable> <cstdarg> <cstddef>
    <cstdint> <cstdio> <cstdlib> <cstring> <deque> <limits> <list> <map> <memory> <mutex> <new> <set>
    <string> <string_view> <type_traits> <unordered_map> <utility> <vector>)

# Core and meta headers included by most files of the areas from meta up;
# only headers of core, stream and meta (and the OS layer below them) belong
# here, as every area that uses the list may include them. They define no
# objects with dynamic initialization, so taking them in everywhere changes
# nothing but the parsing; a file-local name that one of them also declares
# is ambiguous there (give the local one a name of its own).
set(QV_PCH_ENGINE_HEADERS
    [["gameengine/core/base/string.h"]] [["gameengine/core/text/symbol.h"]] [["gameengine/core/base/memory.h"]]
    [["gameengine/core/handles/ptr.h"]] [["gameengine/core/handles/handle.h"]] [["gameengine/core/math/vector.h"]]
    [["gameengine/core/math/quaternion.h"]] [["gameengine/core/math/transform.h"]] [["gameengine/core/jobs/jobscheduler.h"]]
    [["gameengine/meta/system/description/metaclassdescription.h"]] [["gameengine/meta/system/description/metatype.h"]]
    [["gameengine/meta/system/description/metaoperations.h"]] [["gameengine/meta/system/stream/metastream.h"]]
    [["gameengine/meta/system/containers/containerops.h"]] [["gameengine/meta/system/types/metaintrinsics.h"]] [["gameengine/meta/system/containers/dcarray.h"]]
    [["gameengine/meta/system/containers/set.h"]] [["gameengine/meta/system/containers/map.h"]] [["gameengine/meta/system/handles/metahandle.h"]]
    [["gameengine/meta/system/animated/animationvalueinterface.h"]] [["gameengine/meta/system/animated/computedvalue.h"]]
    [["gameengine/meta/properties/propertyset.h"]])

if(QV_PCH)
  add_library(qv_pch_engine OBJECT ${PROJECT_SOURCE_DIR}/cmake/pchhost.cpp)
  target_precompile_headers(qv_pch_engine PRIVATE ${QV_PCH_STANDARD_HEADERS})
  add_library(qv_pch_gameengine OBJECT ${PROJECT_SOURCE_DIR}/cmake/pchhost.cpp)
  target_link_libraries(qv_pch_gameengine PRIVATE qv_includes)
  target_precompile_headers(qv_pch_gameengine PRIVATE ${QV_PCH_STANDARD_HEADERS} ${QV_PCH_ENGINE_HEADERS})
endif()

# The test programs' options, which their precompiled header shares.
function(qv_test_options target)
  target_compile_options(${target} PRIVATE ${QV_TEST_OPTIMIZATION})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes the included source files of a unity build for headers and
    # warns that a test class derives from a fixture in an anonymous
    # namespace; in a file of its own, as here, that is as meant.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

add_library(qv_includes INTERFACE)
target_include_directories(qv_includes INTERFACE ${PROJECT_SOURCE_DIR}/engine)

function(qv_area name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(qv_${name} OBJECT ${A_SOURCES})
  target_link_libraries(qv_${name} PUBLIC qv_includes ${A_LIBS})
  if(QV_PCH)
    # The areas below meta must not see the meta headers.
    if(name MATCHES "^platform_" OR name STREQUAL "core" OR name STREQUAL "stream")
      target_precompile_headers(qv_${name} REUSE_FROM qv_pch_engine)
    else()
      target_precompile_headers(qv_${name} REUSE_FROM qv_pch_gameengine)
    endif()
  endif()
  # A unity build of the area (QV_ENGINE_UNITY_BATCH files to a unit), but
  # for the files listed in cmake/unity-apart.txt.
  if(QV_UNITY AND QV_ENGINE_UNITY_BATCH GREATER 0)
    set_target_properties(qv_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${QV_ENGINE_UNITY_BATCH})
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity-apart.txt apart REGEX "^[^#]")
    foreach(src ${A_SOURCES})
      get_filename_component(path ${src} ABSOLUTE)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      if(rel IN_LIST apart)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_AREAS qv_${name})
  set_property(GLOBAL APPEND PROPERTY QV_AREA_DIRS "${CMAKE_CURRENT_SOURCE_DIR}|qv_${name}")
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
  qv_unity(test_${name} ${QV_TEST_UNITY_BATCH})
  set_property(GLOBAL APPEND PROPERTY QV_TESTS test_${name})
  qv_link_engine(test_${name})
  target_link_libraries(test_${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${A_LIBS})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  qv_test_options(test_${name})
  if(QV_PCH)
    qv_test_pch_host()
    target_precompile_headers(test_${name} REUSE_FROM qv_pch_tests)
  endif()
  # One CTest entry per test suite, listed after each link (cmake/gtestsuites.cmake).
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_suites.cmake)
  add_custom_command(TARGET test_${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:test_${name}> -D OUT=${suites} -D TARGET=test_${name}
            -D DATA=${PROJECT_SOURCE_DIR}/tests/data -D DIR=${CMAKE_CURRENT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/gtestsuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
  # The entries' memory weights (tests/testmemory.cmake) are read by ctest,
  # so a change to them needs no new link.
  file(WRITE ${include} "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\n"
                        "  set(QV_TEST_PROGRAM test_${name})\n  set(QV_TEST_ENTRIES \${test_${name}_TESTS})\n"
                        "  include(\"${PROJECT_SOURCE_DIR}/tests/testmemory.cmake\")\n"
                        "else()\n  add_test(test_${name}_NOT_BUILT test_${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# The test programs' precompiled header, made by the first qv_test: the test
# framework's headers are the heaviest part of every test file. The host has
# the test programs' options, links and definitions, so the header is valid
# for each of them.
function(qv_test_pch_host)
  if(TARGET qv_pch_tests)
    return()
  endif()
  add_library(qv_pch_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/pchhost.cpp)
  target_link_libraries(qv_pch_tests PRIVATE qvengine GTest::gtest GTest::gmock)
  qv_test_options(qv_pch_tests)
  target_precompile_headers(qv_pch_tests PRIVATE <gtest/gtest.h> ${QV_PCH_STANDARD_HEADERS})
endfunction()

function(qv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  # Built by `make bench` (target qv_bench_all), not by every build.
  add_executable(bench_${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  qv_unity(bench_${name} ${QV_BENCH_UNITY_BATCH})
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
  # ENGINE: the whole engine library; the linker takes only the members the
  # target reaches, whichever areas they sit in.
  if(A_ENGINE)
    list(APPEND A_LIBS qvengine qv_newdelete)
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

# Test and benchmark programs compile as unity builds: each batch of <batch>
# source files is one translation unit, which parses the engine headers and
# instantiates the test framework's templates once per batch instead of once
# per file. The files of one folder can share a batch, so their file-local
# names (anonymous namespaces, static functions, using-declarations, macros)
# must differ from one file to the next. A batch of 0 is the whole program
# (the benchmarks use that). QV_UNITY=OFF compiles every file on its own, to check
# that each one includes what it uses.
function(qv_unity target batch)
  if(QV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${batch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(qv_glob var pattern)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# As qv_glob, through every folder below this one as well.
function(qv_glob_recurse var pattern)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

function(qv_metagen area var)
  cmake_parse_arguments(A "" "LIST" "" ${ARGN})
  file(GLOB tables CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/metagen/tables/${area}/*.table)
  list(SORT tables)
  set(out ${PROJECT_BINARY_DIR}/metagen/${area})
  set(generated "")
  foreach(table ${tables})
    get_filename_component(stem ${table} NAME_WE)
    list(APPEND generated ${out}/metagen_table_${stem}.cpp)
  endforeach()
  list(APPEND generated ${out}/metagen_catalogue.cpp)
  set(arguments --area ${area} --out ${out} --root ${PROJECT_SOURCE_DIR})
  set(inputs ${tables})
  if(A_LIST)
    list(APPEND generated ${out}/metagen_registrationlist.cpp)
    list(APPEND arguments --list ${A_LIST})
    list(APPEND inputs ${A_LIST})
  endif()
  # The generator rewrites only the files whose text changed; the stamp lets
  # the build skip recompiling the others.
  add_custom_command(OUTPUT ${out}/metagen.stamp
    BYPRODUCTS ${generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND metagen ${arguments} ${tables}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/metagen.stamp
    DEPENDS metagen ${inputs}
    COMMENT "Layout tables of ${area}"
    VERBATIM)
  # The tables are registration data and small meta operations run at start-up
  # and as types load: -O1 compiles them in three fifths of -O2's time.
  if(NOT QV_SANITIZE AND NOT QV_FUZZ)
    set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS "-O1")
  endif()
  set(${var} ${generated} ${out}/metagen.stamp PARENT_SCOPE)
  if(NOT area STREQUAL "meta")
    set_property(GLOBAL APPEND PROPERTY QV_CATALOGUES ${area})
  endif()
endfunction()
