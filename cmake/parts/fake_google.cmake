# The fake Google as a program of its own, for end-to-end runs (tests only;
# never installed). tb_test_support is made after the parts.
if(NOT TB_BUILD_TESTS)
  return()
endif()
add_executable(fake_google ${CMAKE_SOURCE_DIR}/tests/fakes/fake_google_main.cpp)
target_link_libraries(fake_google PRIVATE tb_test_support)
