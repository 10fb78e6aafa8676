#pragma once
// mime::text_to_html as it was before it wrote link-free text itself: every
// text through GMime's HTML filter. The tests hold the new one to it.
#include <gmime/gmime.h>

#include <string>
#include <string_view>

namespace imap_test {

inline std::string filtered_text_html(std::string_view text) {
  static const bool ready = (g_mime_init(), true);
  (void)ready;
  GMimeStream* mem = g_mime_stream_mem_new();
  GMimeStream* filtered = g_mime_stream_filter_new(mem);
  GMimeFilter* html = g_mime_filter_html_new(GMIME_FILTER_HTML_CONVERT_NL | GMIME_FILTER_HTML_CONVERT_URLS, 0);
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), html);
  g_mime_stream_write(filtered, text.data(), text.size());
  g_mime_stream_flush(filtered);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out;
  if (bytes->data) {
    gchar* valid = g_utf8_make_valid(reinterpret_cast<const char*>(bytes->data), static_cast<gssize>(bytes->len));
    out = valid;
    g_free(valid);
  }
  g_object_unref(html);
  g_object_unref(filtered);
  g_object_unref(mem);
  return out;
}

}  // namespace imap_test
