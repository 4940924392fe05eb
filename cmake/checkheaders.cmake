# Every engine header compiles on its own (QV_CHECK_HEADERS).
#
# qv_check_headers()
#   Called once every area is added (engine/CMakeLists.txt). Each header under
#   engine/ gets a translation unit of its own, build/engine/headers/<path>.cpp,
#   that includes it twice and nothing else: the first include fails where the
#   header uses a name it does not declare or include, the second where its
#   guard is missing. The units of one area form the object library
#   qv_headers_<area>, which takes the area's include folders and definitions
#   (it links the area's object library, whose objects it does not take) and
#   no precompiled header, which would hide a missing include; a header outside
#   every area (engine/gameengine/*.h) is compiled as the engine library's
#   (qv_headers_engine).
#   The compiler checks them without generating code (-fsyntax-only, through
#   scripts/syntax-only-compile.sh, which leaves the object file empty). They
#   are not part of the default target (make build, make run): the target
#   qv_check_headers builds them and the areas they take their flags from,
#   and make test builds it beside the default target (make check-headers
#   alone). A failing unit names its header twice:
#   in its file name and in the compiler's "In file included from".

function(qv_check_headers)
  get_property(area_dirs GLOBAL PROPERTY QV_AREA_DIRS)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/engine
       ${PROJECT_SOURCE_DIR}/engine/*.h)
  list(SORT headers)
  set(out ${PROJECT_BINARY_DIR}/engine/headers)
  set(targets "")
  foreach(header ${headers})
    # The area whose folder holds the header, the deepest one where folders nest.
    set(owner qvengine)
    set(owner_length 0)
    foreach(entry ${area_dirs})
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 dir)
      list(GET entry 1 target)
      string(LENGTH "${dir}/" length)
      string(SUBSTRING "${PROJECT_SOURCE_DIR}/engine/${header}" 0 ${length} prefix)
      if(prefix STREQUAL "${dir}/" AND length GREATER owner_length)
        set(owner ${target})
        set(owner_length ${length})
      endif()
    endforeach()
    set(unit ${out}/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND units_${owner} ${unit})
    if(NOT owner IN_LIST targets)
      list(APPEND targets ${owner})
    endif()
  endforeach()
  add_custom_target(qv_check_headers)
  foreach(owner ${targets})
    string(REGEX REPLACE "^qv_?" "" name ${owner})
    add_library(qv_headers_${name} OBJECT EXCLUDE_FROM_ALL ${units_${owner}})
    target_link_libraries(qv_headers_${name} PRIVATE ${owner})
    target_compile_options(qv_headers_${name} PRIVATE -O0 -g0)
    # Checked, not compiled: scripts/syntax-only-compile.sh.
    set_target_properties(qv_headers_${name} PROPERTIES
                          CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/syntax-only-compile.sh)
    add_dependencies(qv_check_headers qv_headers_${name})
  endforeach()
endfunction()
