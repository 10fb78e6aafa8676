#pragma once
// One composed message that both kinds of mailbox send, and what must be
// stored when it comes back: a subject far longer than a header line, a
// Lithuanian file name, a pasted image, a signature and body lines that
// begin with a full stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands.h"
#include "db/message.h"
#include "mime/base64.h"

namespace mailtest {

inline std::string long_subject() {
  std::string s;
  while (s.size() < 1200) s += "Ačiū už žinią apie rugsėjo sąskaitą ";
  s.pop_back();
  return s;
}

inline const std::string kOutgoingFile = "sąskaita už rugsėjį.txt";
inline const std::string kOutgoingBody = "Labas,\n.tik taškas eilutės pradžioje\n.\n[img1]\nŽr. www.lrt.lt";

inline app::Json outgoing_input(const std::filesystem::path& dir, const std::string& to) {
  const auto file = dir / kOutgoingFile;
  std::ofstream(file) << "PRIDETAS-FAILAS";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x05');
  return {{"to", to},
          {"cc", ""},
          {"subject", long_subject()},
          {"body", kOutgoingBody},
          {"attachments", {file.string()}},
          {"signature_html", "<b>Ona</b>"},
          {"inline_images",
           {{{"token", "[img1]"}, {"name", "taškas.png"}, {"data_url", "data:image/png;base64," + mime::b64_encode(png)}}}}};
}

inline void expect_stored_whole(const db::Message& m) {
  EXPECT_EQ(m.subject, long_subject());
  std::string text = m.body_text;
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  EXPECT_EQ(text, "Labas,\n.tik taškas eilutės pradžioje\n.\n[taškas.png]\nŽr. www.lrt.lt\n\nOna");
  EXPECT_NE(m.body_html.find("<a href=\"https://www.lrt.lt\">"), std::string::npos) << m.body_html;
  bool file = false, image = false;
  for (const auto& a : m.attachments) {
    file |= a.filename == kOutgoingFile && a.size == 15;
    image |= a.mime_type == "image/png" && a.content_id.has_value();
  }
  EXPECT_TRUE(file) << "the file, with its name";
  EXPECT_TRUE(image) << "the pasted image, by its Content-ID";
}

// Every line of a written message ends CRLF and stays within 998 octets;
// header lines within 78 where they can be broken.
inline void expect_wire_lines(const std::string& raw) {
  size_t head_end = raw.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  for (size_t pos = 0, end; pos < raw.size(); pos = end + 2) {
    end = raw.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "the message ends with CRLF";
    std::string_view line(raw.data() + pos, end - pos);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos);
    // 78 where a blank allows, else one encoded word after the field name
    EXPECT_LE(line.size(), pos < head_end ? 81u : 998u) << line;
  }
}

}  // namespace mailtest
