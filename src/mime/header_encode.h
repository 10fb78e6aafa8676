#pragma once
// Header values of outgoing messages: RFC 2047 encoded words, folding of
// long lines (RFC 5322) and the file-name parameter of attachments.
#include <string>
#include <string_view>

namespace mime {

// The text unchanged when ASCII (holding no control character but the tab,
// and no "=?" that would read as the start of an encoded word), else RFC
// 2047 encoded words over all of it,
// each word within the 75 characters a word may have.
std::string encode_header(std::string_view text);
// A Subject value: unchanged when ASCII and foldable, else encoded words.
std::string encode_subject(std::string_view text);
// One header line broken before blanks so that its lines stay within 78
// characters where the text allows; continuations start with the blank.
std::string fold_header(std::string_view line);
// The same for a field with parameters (Content-Type, Content-Disposition):
// never broken inside a quoted string.
std::string fold_structured(std::string_view line);
// The filename parameter of Content-Disposition (plain or RFC 2231 form,
// in numbered pieces when it would not fit a line).
std::string filename_param(std::string_view filename);
// The name parameter of Content-Type: name="..." (encoded words inside when
// needed), or the RFC 2231 pieces when that would not fit a line.
std::string name_param(std::string_view filename);
// The name= parameter value of Content-Type: the name itself, or one
// encoded word when quoting it would need escapes.
std::string name_param_value(std::string_view filename);

}  // namespace mime
