# The fake AI providers as a program of their own, for end-to-end runs (tests
# only; never installed). tb_test_support is made after the parts.
if(NOT TB_BUILD_TESTS)
  return()
endif()
add_executable(fake_ai ${CMAKE_SOURCE_DIR}/tests/fakes/fake_ai_main.cpp)
target_link_libraries(fake_ai PRIVATE tb_test_support)
