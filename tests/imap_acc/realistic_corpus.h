/*
 * Builds complete mail messages as strings from a count and a seed. Each pass of the loop makes
 * the headers, picks a size, fills a body with words and wraps it in one of three MIME shapes. The
 * draws made here and in the support helpers share one generator, so an added or reordered draw
 * changes the messages after it.
 */
#pragma once
// Messages shaped like bench_imap's realistic mix: Lithuanian and English
// words in CRLF lines, plain bodies of 2 to 40 KB, about one in five with a
// base64 attachment of 20 to 200 KB, every third other one
// multipart/alternative with an HTML half, every seventh answering an
// earlier one. Every fourth body also holds words a link scanner looks at.
#include <random>
#include <string>
#include <vector>

#include "support/random_mail.h"

namespace imap_test {

inline std::vector<std::string> realistic_corpus(int count, unsigned seed) {
  static const char* words[] = {"labas", "susitikimas", "ataskaita", "sąskaita", "projektas", "rytoj", "šiandien",
                                "ąžuolas", "klientas", "sutartis", "terminas", "mokėjimas", "ačiū", "pranešimas",
                                "meeting", "invoice", "report", "schedule", "budget", "please"};
  static const char* odd_words[] = {"10:00", "https://tarnbell.test/a?b=1&c=2", "www.tarnbell.test", "<b>&amp;</b>",
                                    "\"kabutės\"", "tab\there", "Ftp.tarnbell.test", "a@b.lt"};
  std::mt19937 rng(seed);
  auto log_size = [&](double lo, double hi) { return testing_support::log_size(rng, lo, hi); };
  // Adds whole words until the size is reached, so the text can run past it by part of a word and
  // its separator. Odd words are drawn only when asked for, about one in 40.
  auto text = [&](size_t bytes, bool odd) {
    std::string out;
    while (out.size() < bytes) {
      out += odd && rng() % 40 == 0 ? odd_words[rng() % std::size(odd_words)] : words[rng() % std::size(words)];
      out += rng() % 12 == 0 ? ".\r\n" : " ";
    }
    return out;
  };
  auto base64 = [&](size_t bytes) { return testing_support::base64_lines(rng, bytes); };
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) {
    std::string head = "From: Siuntėjas " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) +
                       "@tarnbell.test>\r\nTo: bench@tarnbell.test\r\nSubject: Laiškas " + std::to_string(i) +
                       "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0200\r\nMessage-ID: <bench-" + std::to_string(i) +
                       "@tarnbell.test>\r\nMIME-Version: 1.0\r\n";
    // The first reply is message 14, answering one of 8 to 13: the offset is 1 to 6, so the parent
    // is already in the corpus.
    if (i > 7 && i % 7 == 0)
      head += "In-Reply-To: <bench-" + std::to_string(i - 1 - static_cast<int>(rng() % 6)) + "@tarnbell.test>\r\n";
    bool attachment = rng() % 5 == 0;
    size_t total = attachment ? log_size(20000, 200000) : log_size(2000, 40000);
    // A total of 20000 gives 5000 bytes of text and leaves 15000 for the attachment; from 24000 up
    // the text stays at 6000.
    size_t body_size = attachment ? std::min<size_t>(total / 4, 6000) : total;
    std::string body = text(body_size, i % 4 == 0);
    if (attachment) {
      // No word holds a dash, so the text cannot form a boundary line. The closing boundary
      // follows the base64 directly, which therefore has to end in a line break.
      out.push_back(head +
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
                    "charset=utf-8\r\n\r\n" +
                    body +
                    "\r\n--b\r\nContent-Type: application/pdf; name=\"ataskaita.pdf\"\r\nContent-Disposition: "
                    "attachment; filename=\"ataskaita.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                    base64(total - body_size) + "--b--\r\n");
    } else if (i % 3 == 0) {
      // Both alternatives carry the same half, which keeps the message near its drawn size.
      std::string half = body.substr(0, body.size() / 2);
      out.push_back(head +
                    "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; "
                    "charset=utf-8\r\n\r\n" +
                    half + "\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + half +
                    "</p></body></html>\r\n--a--\r\n");
    } else {
      out.push_back(head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n");
    }
  }
  return out;
}

}  // namespace imap_test
