# The plain scalar skinning reference the kernel tests and benchmarks compare
# against: built with -fno-tree-vectorize so that it stays scalar, outside the
# unity builds.
if(NOT TARGET qv_skinning_reference)
  add_library(qv_skinning_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/meshskinningreference.cpp)
  target_compile_options(qv_skinning_reference PRIVATE -O2 -fno-tree-vectorize)
  target_include_directories(qv_skinning_reference PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(qv_skinning_reference PUBLIC qvengine)
endif()
