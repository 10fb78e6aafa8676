# Self-update: the running version, the online manifest's address and the
# public key that signs update packages (the two-line minisign public-key
# file, base64-encoded) are settings of each build.
# No address by default: a build that names none never asks anything online.
set(TB_UPDATE_ENDPOINT "" CACHE STRING
    "HTTPS address of the online update manifest (empty: no online check)")
set(TB_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTdDMjg2QTQ4OTNENzRDOQpSV1RKZEQySnBJYkNwNytrRTlmVElnajFka01zTW1qK1BKZkd1QTlFN0toWXdBMitGRkhIK1VnMAo=" CACHE STRING
    "Minisign public key of update packages, base64 of the key file")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/update/config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS
  "TB_VERSION=\"${PROJECT_VERSION}\"" "TB_UPDATE_ENDPOINT=\"${TB_UPDATE_ENDPOINT}\""
  "TB_UPDATE_PUBKEY=\"${TB_UPDATE_PUBKEY}\"")
