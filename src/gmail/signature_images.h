#pragma once
// Pictures of an HTML signature that live on web servers, fetched once and
// written into the HTML as data URIs so that the stored signature carries
// them inside itself.
#include <chrono>
#include <cstddef>
#include <string>

namespace gmail {

inline constexpr std::size_t kMaxSignatureImage = 1'500'000;
inline constexpr std::chrono::seconds kSignatureImageTimeout{15};

// Never fails: a picture that cannot be fetched keeps its address. Only
// http and https sources are fetched, one after the other, on the shared
// HTTP client; redirects are not followed.
std::string inline_remote_images(const std::string& html);

}  // namespace gmail
