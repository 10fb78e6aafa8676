#pragma once
// Pieces of generated mail shared by the benchmarks and the test corpora.
#include <cmath>
#include <cstddef>
#include <random>
#include <string>

namespace testing_support {

// `bytes` or a little more of random base64 in CRLF lines of 76 characters.
inline std::string base64_lines(std::mt19937& rng, size_t bytes) {
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string blob;
  while (blob.size() < bytes) {
    for (int k = 0; k < 76; ++k) blob.push_back(b64[rng() % 64]);
    blob += "\r\n";
  }
  return blob;
}

// A size drawn evenly on a logarithmic scale between lo and hi bytes.
inline size_t log_size(std::mt19937& rng, double lo, double hi) {
  double u = std::uniform_real_distribution<double>(0, 1)(rng);
  return static_cast<size_t>(std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo))));
}

}  // namespace testing_support
