#pragma once
// Plain text out of mail HTML, and the few entities Gmail puts in snippets.
#include <string>
#include <string_view>

namespace mime {

// Drops style, script and head elements, breaks lines at br, p, div, tr and
// li tags, removes every other tag, decodes entities, and collapses runs of
// blank lines. Never fails.
std::string html_to_text(std::string_view html);

// Replaces &#39; &quot; &lt; &gt; &nbsp; and &amp; (in this order).
std::string html_unescape(std::string_view text);

}  // namespace mime
