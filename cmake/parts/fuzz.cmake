# Fuzz targets: tests/fuzz/<name>_fuzz.cpp -> <name>_fuzz, each linked with
# libFuzzer against the core library itself, which is then built with
# coverage instrumentation. Needs clang; scripts/fuzz-build configures such
# a build folder of its own.
option(TB_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NOT TB_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TB_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()

foreach(m ${TB_MODULES})
  target_compile_options(tb_${m} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
file(GLOB TB_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
add_custom_target(fuzzers)
foreach(src ${TB_FUZZERS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE tarnbell_core)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endforeach()
