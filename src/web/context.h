#pragma once
// The fixed description of the program that the desktop shell is built
// from: identity, the one window and the page's content security policy.
#include <string_view>

#include "tb_version.h"

namespace web {

inline constexpr std::string_view kIdentifier = "lt.brindle.tarnbell";
inline constexpr std::string_view kProductName = "Tarnbell";
inline constexpr std::string_view kVersion = TB_VERSION_TEXT;
inline constexpr std::string_view kDescription = "Lokali el. pašto programa su Gmail ir AI";

// The page is served under the program's own URI scheme; its origin is
// "tarnbell://app".
inline constexpr std::string_view kScheme = "tarnbell";
inline constexpr std::string_view kOrigin = "tarnbell://app";

struct WindowDef {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width, height;
  int min_width, min_height;
};

inline constexpr WindowDef kMainWindow{"main", "/index.html", "Tarnbell", 1320, 820, 960, 600};

// Scripts, frames and connections only from the program's own origin;
// images also from any http/https address and data: URLs (mail bodies);
// inline styles (mail HTML); fonts from the own origin, data: and https.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' https: http: data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data: https:";
static_assert(kContentSecurityPolicy.size() == 117);

}  // namespace web
