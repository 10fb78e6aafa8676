/*
 * Builds a table of raw messages, each with a piece of the text and the attachment names expected
 * in the store. The rows set down the rules for both providers: which part becomes the body, which
 * parts become attachments, and how an attachment without a name is called. A test goes through
 * the rows and compares what was stored with text_has and names, minding imap_only for the Gmail
 * side.
 */
#pragma once
// Small hand-written messages of the odd kinds real mail comes in, with
// what a reader must make of each: run through both providers (the test
// Dovecot and the fake Google), they must be stored alike.
#include <string>
#include <vector>

namespace testing_support {

// The rows fill this by position, so the order of the fields must stay. imap_only comes last with
// a default, so that a row can leave it out.
struct OddMail {
  const char* what;
  // The whole message with CRLF line ends. It need not be well formed: one row has no headers at
  // all, another lacks its closing boundary.
  std::string raw;
  // A piece of the body, not all of it: the first row names one of its two lines. It is empty
  // where the message holds nothing but attached messages.
  std::string text_has;            // in the stored plain body
  // In the order of the parts, with repeats kept: a digest of two messages gives "laiskas.eml"
  // twice. A part without a name gets "priedas" and an ending from its type, such as
  // "priedas.pdf", or no ending for application/octet-stream; a name the message gives, such as
  // "a.pdf", stays.
  std::vector<std::string> names;  // the stored attachments' file names
  // Set where the Gmail API keeps the part's contents apart from the
  // message (an attachment id, no data), so that the body cannot be read
  // when the message is parsed: then only the IMAP side is held to it.
  bool imap_only = false;
};

inline std::vector<OddMail> odd_mail() {
  // Two rows leave this out, since what is odd about them is the header block itself: one has
  // none, the other runs into its text without a blank line.
  const std::string mime = "MIME-Version: 1.0\r\n";
  // Some rows are meant to be read in pairs. Two plain texts in multipart/mixed give a body and
  // "priedas.txt", while the same two in multipart/alternative are renderings of one text, so the
  // second is dropped. Members of a digest default to message/rfc822, not text/plain, when they
  // name no type. In the charset rows, \x1b takes in every hex digit that follows, so it is right
  // only because '$' or '(' comes next; text starting with a digit or a to f would need a split
  // literal.
  return {
      {"no header block", "Tik tekstas, jokių antraščių.\r\nAntra eilutė\r\n", "Tik tekstas, jokių antraščių.", {}},
      {"inline diff and csv beside the text",
       "Subject: pataisa\r\n" + mime +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nŽr. pataisą.\r\n"
           "--b\r\nContent-Type: text/x-diff\r\n\r\n--- a\r\n+++ b\r\n"
           "--b\r\nContent-Type: text/csv\r\nContent-Disposition: inline\r\n\r\na;b\r\n--b--\r\n",
       "Žr. pataisą.",
       {"priedas.diff", "priedas.csv"}},
      {"top-level attached message",
       "Subject: persiųsta\r\n" + mime +
           "Content-Type: message/rfc822\r\n\r\nSubject: Vidinis\r\n\r\nVidaus tekstas\r\n",
       "",
       {"laiskas.eml"}},
      {"digest members without a type are messages",
       "Subject: santrauka\r\n" + mime +
           "Content-Type: multipart/digest; boundary=d\r\n\r\n"
           "--d\r\n\r\nSubject: Pirmas\r\n\r\nPirmas tekstas\r\n--d\r\n\r\nSubject: Antras\r\n\r\nAntras\r\n--d--\r\n",
       "",
       {"laiskas.eml", "laiskas.eml"}},
      {"ISO-2022-JP",
       "Subject: jp\r\n" + mime + "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\x1b$B$3$s$K$A$O\x1b(B\r\n",
       "こんにちは",
       {}},
      {"UTF-16 without a byte order mark is big-endian",
       "Subject: u16\r\n" + mime +
           "Content-Type: text/plain; charset=utf-16\r\nContent-Transfer-Encoding: base64\r\n\r\nAGEBFw==\r\n",
       "aė",
       {}},
      {"HZ-GB-2312",
       "Subject: hz\r\n" + mime + "Content-Type: text/plain; charset=HZ-GB-2312\r\n\r\n~{VPND~}\r\n",
       "中文",
       {}},
      {"a second plain text in a mixed message is kept",
       "Subject: du\r\n" + mime +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nPirmas.\r\n--b\r\nContent-Type: "
           "text/plain\r\n\r\nAntras.\r\n--b--\r\n",
       "Pirmas.",
       {"priedas.txt"}},
      {"a second plain rendering is not",
       "Subject: alt\r\n" + mime +
           "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nVienas.\r\n--b\r\nContent-Type: "
           "text/plain\r\n\r\nKitas.\r\n--b--\r\n",
       "Vienas.",
       {}},
      {"unnamed files are named by their type",
       "Subject: be vardų\r\n" + mime +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nDu failai.\r\n"
           "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
           "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
           "base64\r\n\r\nAAE=\r\n--b--\r\n",
       "Du failai.",
       {"priedas.pdf", "priedas"}},
      {"a reference to content kept elsewhere is no file",
       "Subject: nuoroda\r\n" + mime +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nŽr. nuorodą.\r\n"
           "--b\r\nContent-Type: message/external-body; access-type=URL; URL=\"https://tarnbell.test/a.pdf\"\r\n\r\n"
           "Content-Type: application/pdf\r\n\r\n--b--\r\n",
       "Žr. nuorodą.",
       {}},
      {"a missing closing boundary keeps what arrived",
       "Subject: nukirsta\r\n" + mime +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nLabas be pabaigos\r\n",
       "Labas be pabaigos",
       {}},
      {"text without a subtype is plain text",
       "Subject: t\r\n" + mime + "Content-Type: text\r\n\r\nLabas\r\n",
       "Labas",
       {},
       true},
      {"no blank line after the headers",
       "From: a@tarnbell.test\r\nSubject: nb\r\nPirma eilutė be tarpo\r\nantra\r\n",
       "Pirma eilutė be tarpo",
       {},
       true},
      {"an inline plain text with a file name is the body",
       "Subject: pastabos\r\n" + mime +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain; name=pastabos.txt\r\nContent-Disposition: inline; "
           "filename=pastabos.txt\r\n\r\n"
           "Pastabų tekstas.\r\n"
           "--b\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--b--\r\n",
       "Pastabų tekstas.",
       {"a.pdf"},
       true},
  };
}

}  // namespace testing_support
