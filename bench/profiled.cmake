# The profiled program: zdemo with ZDEMO_PROFILE's frame accounts
# (bench/profile.cpp), for the benchmarks and the tests that place a run's
# frames in time. The same main and libraries as zdemo; the linker passes
# every call of Flip_Page through the accounts first, so the shipped program
# holds none of them.
# Made once, by whichever of bench/ and tests/ comes first, in the build's
# bench directory.
function(zdemo_add_profiled_program name)
  if(TARGET ${name})
    return()
  endif()
  add_executable(${name} ${CMAKE_SOURCE_DIR}/host/run/main.cpp ${CMAKE_SOURCE_DIR}/bench/profile.cpp
                 ${CMAKE_SOURCE_DIR}/bench/floor.cpp)
  target_link_libraries(${name} PRIVATE zdemo_show zdemo_capture zdemo_viewer zdemo_hosts)
  target_compile_definitions(${name} PRIVATE ZDEMO_VERSION="${PROJECT_VERSION}")
  target_link_options(${name} PRIVATE "LINKER:--wrap=_ZN5zdemo9Flip_PageERNS_4DemoE")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
