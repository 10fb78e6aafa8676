#include "app/strip_quoted.h"

#include <vector>

#include "util/text.h"

namespace app {

std::string strip_quoted(std::string_view body) {

  // Pass one: quoted lines go, a reply or forward header ends the body.
  std::vector<std::string_view> kept;
  std::size_t read = 0;
  for (std::string_view line : util::text::lines(body)) {
    const std::string_view t = util::text::trim(line);
    const std::string l = util::text::lower(t);
    const bool after_blank = !kept.empty() && util::text::trim(kept.back()).empty();
    if (l.ends_with("wrote:") || l.ends_with("rašė:") || l.ends_with("rase:") ||
        l.starts_with("-----original message") || l.starts_with("________________") ||
        (read > 0 && after_blank && (l.starts_with("from: ") || l.starts_with("nuo: "))))
      break;
    ++read;
    if (!t.starts_with(">")) kept.push_back(line);
  }

  // Pass two: trailing blanks off every line, runs of blank lines folded.
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined += '\n';
    joined.append(kept[i]);
  }
  std::string out;
  bool prev_blank = false;
  for (std::string_view line : util::text::lines(joined)) {
    const std::string_view t = util::text::trim_end(line);
    const bool blank = t.empty();
    if (blank && prev_blank) continue;
    prev_blank = blank;
    out.append(t);
    out += '\n';
  }
  return std::string(util::text::trim(out));
}

}  // namespace app
