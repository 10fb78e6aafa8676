# The program as a Linux desktop application: its icon (embedded for the
# window and installed into the hicolor theme), the desktop entry, the
# AppStream metainfo and the install rule.
include(GNUInstallDirs)

set(TB_APP_ID lt.brindle.tarnbell)
set(TB_ICON_DIR ${CMAKE_SOURCE_DIR}/icons/hicolor)
set(TB_ICON_SIZES 16 22 24 32 48 64 128 256 512)
# The sizes the window carries itself; the desktop picks among them.
set(TB_WINDOW_ICON_SIZES 16 32 48 64 128 256)

# --- the window's icons as data inside the program
set(TB_ICONS_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icons.cpp)
set(icons_cpp "// Generated from icons/hicolor by cmake/parts/desktop.cmake.\n#include \"shell/icons.h\"\n\nnamespace shell {\nnamespace {\n")
set(icons_table "")
foreach(size ${TB_WINDOW_ICON_SIZES})
  set(png ${TB_ICON_DIR}/${size}x${size}/apps/${TB_APP_ID}.png)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
  file(READ ${png} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR bytes "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND icons_cpp "const unsigned char kIcon${size}[] = {${hex}};\n")
  string(APPEND icons_table "    {${size}, kIcon${size}, ${bytes}},\n")
endforeach()
string(APPEND icons_cpp "}  // namespace\n\nstd::span<const IconPng> window_icons() {\n  static const IconPng table[] = {\n${icons_table}  };\n  return table;\n}\n\n}  // namespace shell\n")
file(CONFIGURE OUTPUT ${TB_ICONS_SOURCE} CONTENT "${icons_cpp}" @ONLY)

# --- installed files
# The entry's Exec is filled in at install time (the prefix of `cmake
# --install --prefix P` is known only then).
set(TB_INSTALLED_EXE "@TB_EXEC@")
set(TB_VERSION ${PROJECT_VERSION})
set(TB_HOMEPAGE "https://brindle.lt/tarnbell" CACHE STRING
  "The program's web page, named in its AppStream metainfo; its screenshot is main-window.png there")
configure_file(${CMAKE_SOURCE_DIR}/data/${TB_APP_ID}.desktop.in
               ${CMAKE_BINARY_DIR}/generated/${TB_APP_ID}.desktop.in @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/${TB_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/generated/${TB_APP_ID}.metainfo.xml @ONLY)

function(tb_desktop_install)
  if(NOT TARGET tarnbell)
    return()
  endif()
  target_sources(tb_shell PRIVATE ${TB_ICONS_SOURCE})
  install(TARGETS tarnbell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(size ${TB_ICON_SIZES})
    install(FILES ${TB_ICON_DIR}/${size}x${size}/apps/${TB_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${TB_ICON_DIR}/scalable/apps/${TB_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(CODE "
    set(TB_ENTRY_TEMPLATE \"${CMAKE_BINARY_DIR}/generated/${TB_APP_ID}.desktop.in\")
    set(TB_ENTRY_OUT \"${CMAKE_BINARY_DIR}/generated/install/${TB_APP_ID}.desktop\")
    set(TB_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TB_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/parts/tools/install_desktop_entry.cmake\")")
  install(FILES ${CMAKE_BINARY_DIR}/generated/${TB_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endfunction()
cmake_language(DEFER CALL tb_desktop_install)

function(tb_desktop_tests)
  if(TB_BUILD_TESTS AND TARGET tarnbell)
    add_test(NAME desktop_install
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/install_check.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    set_tests_properties(desktop_install PROPERTIES TIMEOUT 120)
  endif()
endfunction()
cmake_language(DEFER CALL tb_desktop_tests)
