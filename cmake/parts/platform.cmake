# Desktop integration of the core: GIO (default-application launcher),
# libnotify (desktop notifications) and libsecret (the desktop's keyring).
pkg_check_modules(TB_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(TB_NOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(TB_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tb_deps INTERFACE PkgConfig::TB_GIO PkgConfig::TB_NOTIFY PkgConfig::TB_SECRET)

# The two signing authorities that select the credential vault over the
# secrets file: the current name and the legacy one.
set(TB_SIGNING_NAME "Developer ID Application: Brindle (TB7K2Q4M9P)" CACHE STRING
    "Signing authority of our own builds")
set(TB_SIGNING_NAME_LEGACY "Developer ID Application: Jurvo (JV3N8R5L2X)" CACHE STRING
    "Signing authority of our builds under the former name")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/secrets/signing.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS
  "TB_SIGNING_NAME=\"${TB_SIGNING_NAME}\"" "TB_SIGNING_NAME_LEGACY=\"${TB_SIGNING_NAME_LEGACY}\"")
