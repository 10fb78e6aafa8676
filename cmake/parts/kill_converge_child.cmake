# The child process of the kill-and-converge test in tests/sync (tests only;
# never installed). tb_test_support and test_sync are made later.
if(NOT TB_BUILD_TESTS)
  return()
endif()
add_executable(kill_converge_child ${CMAKE_SOURCE_DIR}/tests/sync/kill_converge_child.cpp)
target_link_libraries(kill_converge_child PRIVATE tb_test_support)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies test_sync kill_converge_child)
