# The Lua 5.2 library of the script runtime, built from Debian's lua5.2
# source package (Debian's patches applied), which scripts/install-deps.sh
# unpacks outside the tree. The library's sources and headers (not the
# stand-alone lua.c and luac.c) are copied into the build tree, where the
# engine's luaconf.h is written beside them: lua.h includes "luaconf.h" from
# its own folder first, so the package's own configuration is never read.
#
# Defines the OBJECT library qv_lua, folded into the engine like an area; its
# include folder is public.

set(QV_LUA_SOURCE_DIR "" CACHE PATH
    "The unpacked lua5.2 source package (empty: the folder scripts/lua-source-dir.sh names)")
set(lua_package ${QV_LUA_SOURCE_DIR})
if(NOT lua_package)
  execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/lua-source-dir.sh
                  OUTPUT_VARIABLE lua_package OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT EXISTS ${lua_package}/.unpacked OR NOT EXISTS ${lua_package}/src/lua.h)
  message(FATAL_ERROR "The Lua 5.2 source package is missing from ${lua_package}: "
                      "run scripts/install-deps.sh to fetch and unpack it.")
endif()

set(lua_copy ${PROJECT_BINARY_DIR}/lua)
file(MAKE_DIRECTORY ${lua_copy})
file(GLOB lua_files RELATIVE ${lua_package}/src ${lua_package}/src/*.c ${lua_package}/src/*.h
     ${lua_package}/src/*.hpp)
list(REMOVE_ITEM lua_files lua.c luac.c luaconf.h)
set(lua_sources "")
foreach(name ${lua_files})
  # Unchanged files are not copied again, so a configure rebuilds nothing.
  file(COPY_FILE ${lua_package}/src/${name} ${lua_copy}/${name} ONLY_IF_DIFFERENT)
  if(name MATCHES "\\.c$")
    list(APPEND lua_sources ${lua_copy}/${name})
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/luaconf.h.in ${lua_copy}/luaconf.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lua_package}/.unpacked)

# Compiled as C++, so that a Lua error raised inside an engine function (a
# C++ function) unwinds its frames, destructors included, instead of
# jumping over them.
set_source_files_properties(${lua_sources} PROPERTIES LANGUAGE CXX)
add_library(qv_lua OBJECT ${lua_sources})
target_include_directories(qv_lua SYSTEM PUBLIC ${lua_copy})
# Another project's code: its warnings are not ours to fix.
target_compile_options(qv_lua PRIVATE -w)
set_property(GLOBAL APPEND PROPERTY QV_AREAS qv_lua)
