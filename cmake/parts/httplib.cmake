# cpp-httplib: Debian ships it split into a header and a compiled library,
# built with OpenSSL, zlib and Brotli support; its flags must match.
pkg_check_modules(TB_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(tb_deps INTERFACE PkgConfig::TB_HTTPLIB)
