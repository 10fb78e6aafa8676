# Every header of the core compiled alone, one object each, as a file that
# includes it would see it: with its module's include roots and those its
# module lists publicly (cmake/modules.cmake), and nothing precompiled. A
# header that needs something it does not include itself, or that reaches a
# module its module does not list publicly, fails the build. Part of the
# test build; only changed headers compile again.
if(NOT TB_BUILD_TESTS)
  return()
endif()

foreach(m ${TB_MODULES})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src/${m} ${CMAKE_SOURCE_DIR}/src/${m}/*.h)
  set(units "")
  foreach(h ${headers})
    set(unit ${CMAKE_BINARY_DIR}/header-check/${m}/${h}.cpp)
    # Twice: the second include proves the header guards itself.
    file(GENERATE OUTPUT ${unit} CONTENT "#include \"${m}/${h}\"\n#include \"${m}/${h}\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(tb_${m}_headers OBJECT ${units})
  target_link_libraries(tb_${m}_headers PRIVATE tb_${m})
  # No debug information: these objects are only proof that the header compiles.
  target_compile_options(tb_${m}_headers PRIVATE ${TB_TEST_COMPILE_OPTIONS} -g0)
  set_target_properties(tb_${m}_headers PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON)
endforeach()
