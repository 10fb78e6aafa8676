# The child processes the kill tests in tests/sync start and kill mid-work
# (tests only; never installed). tb_test_support and test_sync are made later.
if(NOT TB_BUILD_TESTS)
  return()
endif()
foreach(child kill_converge_child scheduled_send_child)
  add_executable(${child} ${CMAKE_SOURCE_DIR}/tests/sync/${child}.cpp)
  target_link_libraries(${child} PRIVATE tb_test_support)
  # A deferred call reads its arguments when it runs: write the name in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL add_dependencies test_sync ${child})")
endforeach()
