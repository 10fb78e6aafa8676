# The core's modules: each folder under src/ (but the desktop shell) is an
# object library of its own, tb_<module>, that lists the modules it builds
# on. The order below is the layer order, lowest first, and a module lists
# only modules above it in this file.
#
# A module's sources compile with an include root of their own that holds
# only the module itself (a link to its folder, made in the build folder);
# the roots of the modules it lists come through CMake's usage requirements,
# PUBLIC for what its headers include, PRIVATE for what only its sources do.
# An include of a module above, or of one neither listed nor brought along by
# a listed module's PUBLIC list, fails to compile ("No such file or
# directory"). The test module_layers (cmake/parts/tools/check_layers.cmake)
# holds each file to its own module's list, with no pass-through, and
# cmake/parts/header_check.cmake compiles every header alone.
#
# tarnbell_core is the archive of every module's objects; the tests, the
# benchmarks, the shell and the fuzzers link it and see all of src/.

set(TB_MODULE_ROOTS ${CMAKE_BINARY_DIR}/module-roots)
set(TB_MODULES "")
# The big header-only libraries are parsed once per module, not once per file.
set(TB_PCH_CORE <nlohmann/json.hpp> <string> <vector> <map> <optional> <functional> <mutex> <memory>)

function(tb_module name)
  cmake_parse_arguments(arg "" "" "PUBLIC;PRIVATE" ${ARGN})
  foreach(dep IN LISTS arg_PUBLIC arg_PRIVATE)
    if(NOT TARGET tb_${dep})
      message(FATAL_ERROR "module ${name} lists ${dep}, which is not a module below it")
    endif()
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  set(root ${TB_MODULE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)

  add_library(tb_${name} OBJECT ${srcs})
  target_include_directories(tb_${name} PUBLIC ${root})
  target_link_libraries(tb_${name} PUBLIC tb_deps)
  set(public ${arg_PUBLIC})
  set(private ${arg_PRIVATE})
  list(TRANSFORM public PREPEND tb_)
  list(TRANSFORM private PREPEND tb_)
  target_link_libraries(tb_${name} PUBLIC ${public} PRIVATE ${private})
  target_precompile_headers(tb_${name} PRIVATE ${TB_PCH_CORE})
  if(TB_UNITY_CORE)
    # Units of up to eight files of one module, so that what a file keeps to
    # itself only meets its own module's names.
    set_target_properties(tb_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()

  set(modules ${TB_MODULES})
  list(APPEND modules ${name})
  set(TB_MODULES ${modules} PARENT_SCOPE)
  # What the layer check (the test module_layers) holds each module's
  # includes to.
  set(TB_MODULE_PUBLIC_${name} ${arg_PUBLIC} PARENT_SCOPE)
  set(TB_MODULE_PRIVATE_${name} ${arg_PRIVATE} PARENT_SCOPE)
endfunction()

tb_module(util)
tb_module(platform PUBLIC util)
tb_module(secrets PUBLIC util PRIVATE platform)
tb_module(accounts PUBLIC util PRIVATE platform)
tb_module(db PUBLIC util)
tb_module(mime PUBLIC util db)
tb_module(imap PUBLIC util)
tb_module(smtp PUBLIC util accounts PRIVATE platform mime)
tb_module(auth PUBLIC util platform PRIVATE secrets mime)
tb_module(app PUBLIC util platform accounts db auth PRIVATE secrets)
tb_module(gmail PUBLIC util platform db auth PRIVATE secrets mime app)
tb_module(imap_acc PUBLIC util accounts db imap PRIVATE secrets mime smtp app)
tb_module(mail PUBLIC util db mime app gmail PRIVATE platform imap_acc)
tb_module(sync PUBLIC util db app gmail mail PRIVATE mime smtp)
tb_module(ai PUBLIC util db app PRIVATE platform secrets mime mail)
tb_module(calendar PUBLIC util platform accounts db mime app gmail PRIVATE secrets mail)
tb_module(update PUBLIC util app PRIVATE platform mime)
tb_module(web PUBLIC util PRIVATE app platform)
tb_module(startup PUBLIC util platform PRIVATE secrets app gmail imap_acc mail sync ai calendar update)

# The declared lists and each module's include roots as its sources see
# them, for the layer check.
set(layers "set(TB_MODULES ${TB_MODULES})\n")
foreach(m ${TB_MODULES})
  string(APPEND layers "set(TB_PUBLIC_${m} ${TB_MODULE_PUBLIC_${m}})\n"
                       "set(TB_PRIVATE_${m} ${TB_MODULE_PRIVATE_${m}})\n"
                       "set(TB_INCLUDES_${m} \"$<JOIN:$<TARGET_PROPERTY:tb_${m},INCLUDE_DIRECTORIES>,;>\")\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/module-layers/modules.cmake CONTENT "${layers}")

set(objects "")
foreach(m ${TB_MODULES})
  list(APPEND objects $<TARGET_OBJECTS:tb_${m}>)
endforeach()
add_library(tarnbell_core STATIC ${objects})
target_link_libraries(tarnbell_core PUBLIC tb_deps)
target_include_directories(tarnbell_core INTERFACE ${CMAKE_SOURCE_DIR}/src)
