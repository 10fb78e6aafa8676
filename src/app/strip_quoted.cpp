#include "app/strip_quoted.h"

#include <vector>

#include "ai/text.h"
#include "app/text.h"
#include "gmail/text.h"

namespace app {

std::string strip_quoted(std::string_view body) {
  using gmail::text::ends_with;
  using gmail::text::starts_with;

  // Pass one: quoted lines go, a reply or forward header ends the body.
  std::vector<std::string_view> kept;
  std::size_t read = 0;
  for (std::string_view line : ai::lines(body)) {
    const std::string_view t = gmail::text::trim(line);
    const std::string l = to_lower(t);
    const bool after_blank = !kept.empty() && gmail::text::trim(kept.back()).empty();
    if (ends_with(l, "wrote:") || ends_with(l, "rašė:") || ends_with(l, "rase:") ||
        starts_with(l, "-----original message") || starts_with(l, "________________") ||
        (read > 0 && after_blank && (starts_with(l, "from: ") || starts_with(l, "nuo: "))))
      break;
    ++read;
    if (!starts_with(t, ">")) kept.push_back(line);
  }

  // Pass two: trailing blanks off every line, runs of blank lines folded.
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined += '\n';
    joined.append(kept[i]);
  }
  std::string out;
  bool prev_blank = false;
  for (std::string_view line : ai::lines(joined)) {
    const std::string_view t = gmail::text::trim_end(line);
    const bool blank = t.empty();
    if (blank && prev_blank) continue;
    prev_blank = blank;
    out.append(t);
    out += '\n';
  }
  return std::string(gmail::text::trim(out));
}

}  // namespace app
