#pragma once
// The source tree the tests were built from, for fixtures and scripts.
// Kept out of every other object's compile flags, so those compile the same
// in any checkout.
#include <filesystem>

namespace testing_support {

const std::filesystem::path& source_dir();

}  // namespace testing_support
