# The interface build, the embedded asset table, the desktop shell and the
# test-only programs that drive it (the Xvfb probe and the browser transport).

set(TB_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TB_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(TB_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)

# --- the interface: npm ci (only when the lock file changed) and vite build
if(TB_BUILD_UI)
  # The Node.js scripts/setup chose (the system's, or the pinned one it
  # fetched into build/tools): npm and vite run with it first on PATH.
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/node-env
    OUTPUT_VARIABLE TB_NODE_BIN OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE TB_NODE_ERROR ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE TB_NODE_FOUND)
  if(NOT TB_NODE_FOUND EQUAL 0)
    message(FATAL_ERROR "${TB_NODE_ERROR}")
  endif()
  set(TB_NODE_RUN ${CMAKE_COMMAND} -E env "PATH=${TB_NODE_BIN}:$ENV{PATH}")
  file(GLOB_RECURSE TB_UI_SOURCES CONFIGURE_DEPENDS
    ${TB_UI_DIR}/src/* ${TB_UI_DIR}/public/*)
  set(TB_UI_DEPS_STAMP ${CMAKE_BINARY_DIR}/ui-deps.stamp)
  add_custom_command(
    OUTPUT ${TB_UI_DEPS_STAMP}
    COMMAND ${TB_NODE_RUN} bash ${CMAKE_SOURCE_DIR}/cmake/parts/tools/ui_deps.sh ${TB_UI_DIR} ${TB_UI_DEPS_STAMP}
    DEPENDS ${TB_UI_DIR}/package-lock.json ${TB_UI_DIR}/package.json
    COMMENT "Installing the interface's Node packages (when changed)"
    VERBATIM)
  add_custom_command(
    OUTPUT ${TB_UI_DIST}/index.html
    COMMAND ${TB_NODE_RUN} ${TB_UI_DIR}/node_modules/.bin/vite build --logLevel warn --outDir ${TB_UI_DIST} --emptyOutDir
    WORKING_DIRECTORY ${TB_UI_DIR}
    DEPENDS ${TB_UI_DEPS_STAMP} ${TB_UI_SOURCES} ${TB_UI_DIR}/index.html ${TB_UI_DIR}/vite.config.ts
            ${TB_UI_DIR}/tsconfig.json
    COMMENT "Building the interface"
    VERBATIM)
  set(TB_UI_OUTPUT ${TB_UI_DIST}/index.html)
else()
  # Without the interface the table is empty: the program builds and serves nothing.
  set(TB_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist-empty)
  file(MAKE_DIRECTORY ${TB_UI_DIST})
  set(TB_UI_OUTPUT)
endif()

# --- the asset table
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/cmake/parts/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)
add_custom_command(
  OUTPUT ${TB_ASSET_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_assets ${TB_UI_DIST} ${TB_ASSET_TABLE}
  DEPENDS embed_assets ${TB_UI_OUTPUT}
  COMMENT "Compressing the interface into the asset table"
  VERBATIM)
add_library(tb_asset_table STATIC ${TB_ASSET_TABLE})
target_link_libraries(tb_asset_table PUBLIC tb_deps)
target_include_directories(tb_asset_table PRIVATE $<TARGET_PROPERTY:tb_web,INCLUDE_DIRECTORIES>)
# The table is only data; the lookup in src/web/ (part of the core) reads it,
# so the table comes after the core on every link line. Programs that never
# look an asset up carry none of it.
set_source_files_properties(${TB_ASSET_TABLE} PROPERTIES COMPILE_OPTIONS "-w")
target_link_libraries(tarnbell_core PUBLIC tb_asset_table)


# --- the desktop shell
if(TB_BUILD_SHELL)
  pkg_check_modules(TB_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 gio-unix-2.0)
  file(GLOB TB_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
  add_library(tb_shell STATIC ${TB_SHELL_SOURCES})
  target_link_libraries(tb_shell PUBLIC tarnbell_core PkgConfig::TB_GTK)
  # WebKit's libraries (built without RTTI) call libstdc++'s inline member
  # functions; copies of them exported by the executable would serve those
  # calls, and in the sanitizer build their vptr check then takes WebKit's
  # own shared pointers, released on its timers, for "invalid vptr" objects.
  # Hidden in the shell's units (the most hidden visibility wins at link
  # time), the program's copies serve only the program.
  target_compile_options(tb_shell PUBLIC -fvisibility-inlines-hidden)

  add_executable(tarnbell ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(tarnbell PRIVATE tb_shell)

  if(TB_BUILD_TESTS)
    # The same shell with a control pipe on stdin, for the Xvfb tests.
    add_executable(tarnbell_probe ${CMAKE_SOURCE_DIR}/tests/shell/probe/probe_main.cpp)
    target_link_libraries(tarnbell_probe PRIVATE tb_shell)
  endif()
endif()

# Test executables are made after the parts: give them what they need once
# they exist.
function(tb_web_shell_test_links)
  if(TARGET test_web)
    target_compile_definitions(test_web PRIVATE TB_UI_DIST="${TB_UI_DIST}")
  endif()
  if(TARGET test_shell)
    target_sources(test_shell PRIVATE ${CMAKE_SOURCE_DIR}/tests/shell/desktop.cpp)
    # The accessibility bus's client, for what a screen reader is told.
    pkg_check_modules(TB_ATSPI REQUIRED IMPORTED_TARGET atspi-2)
    target_link_libraries(test_shell PRIVATE PkgConfig::TB_ATSPI)
    if(TARGET tarnbell_probe)
      add_dependencies(test_shell tarnbell_probe tarnbell)
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL tb_web_shell_test_links)

if(NOT TB_BUILD_TESTS)
  return()
endif()

# --- the browser transport (tests only; never installed)
add_executable(tarnbell_browser ${CMAKE_SOURCE_DIR}/tests/transport/browser_transport.cpp)
target_include_directories(tarnbell_browser PRIVATE ${CMAKE_SOURCE_DIR}/tests)
if(NOT TARGET PkgConfig::TB_HTTPLIB)
  pkg_check_modules(TB_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
target_link_libraries(tarnbell_browser PRIVATE tarnbell_core PkgConfig::TB_HTTPLIB)
