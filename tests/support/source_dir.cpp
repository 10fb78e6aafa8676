/*
 * Hands out one path, built from TB_SOURCE_DIR on the first call.
 */
#include "support/source_dir.h"

namespace testing_support {

const std::filesystem::path& source_dir() {
  static const std::filesystem::path dir = TB_SOURCE_DIR;
  return dir;
}

}  // namespace testing_support
