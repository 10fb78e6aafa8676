# The real mail servers of the tests: started once per ctest run by the
# fixture "mail_peers" and stopped after the last test that needs them.
# Every test whose suite name ends in "Peers" requires the fixture.
if(NOT TB_BUILD_TESTS)
  return()
endif()
set(TB_MAIL_PEERS_DIR ${CMAKE_BINARY_DIR}/mail-peers)

function(tb_mail_peers_tests)
  add_test(NAME mail_peers_start COMMAND ${CMAKE_SOURCE_DIR}/tests/peers/start.sh ${TB_MAIL_PEERS_DIR})
  set_tests_properties(mail_peers_start PROPERTIES FIXTURES_SETUP mail_peers TIMEOUT 120)
  add_test(NAME mail_peers_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/peers/stop.sh ${TB_MAIL_PEERS_DIR})
  set_tests_properties(mail_peers_stop PROPERTIES FIXTURES_CLEANUP mail_peers TIMEOUT 60)

  # gtest_discover_tests lists each executable's tests in <target>_TESTS
  # when ctest reads its files; this file, read after them, marks ours.
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(lists "")
  foreach(t ${targets})
    if(t MATCHES "^test_")
      string(APPEND lists " ${t}_TESTS")
    endif()
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/mail_peers_tests.cmake)
  file(WRITE ${file}
    "foreach(t IN LISTS${lists})\n"
    "  if(t MATCHES \"Peers\\\\.\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES FIXTURES_REQUIRED mail_peers)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tb_mail_peers_tests)
