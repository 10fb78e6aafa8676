# The child process of the scheduled-send kill test in tests/sync (tests
# only; never installed). tb_test_support and test_sync are made later.
if(NOT TB_BUILD_TESTS)
  return()
endif()
add_executable(scheduled_send_child ${CMAKE_SOURCE_DIR}/tests/sync/scheduled_send_child.cpp)
target_link_libraries(scheduled_send_child PRIVATE tb_test_support)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies test_sync scheduled_send_child)
