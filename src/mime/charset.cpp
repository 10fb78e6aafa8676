/*
 * Turns bytes in a labelled character set into UTF-8. decode_text first asks own_decoder whether
 * the label must be obeyed, then keeps bytes that are valid UTF-8 already, and only then looks the
 * label up in kEncodings, where the kind of the entry picks the decoder. Single-byte sets go
 * through a table of 128 entries, the multi-byte ones through an ICU converter. The label map and
 * the single-byte tables are built on first use and only read afterwards. Malformed input is not
 * reported to the caller but shows up as U+FFFD in the text.
 */
#include "mime/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace mime {
namespace {

// Selects the branch taken in decode. SingleByte entries also get a table in high_half, and Icu
// entries must name a converter.
enum class Kind { Utf8, SingleByte, Icu, Replacement, UserDefined };

// One row of the label table. Other code refers to rows by address or by name, so a changed name
// must be changed in kOverrides and in the by_name calls of decode_text too.
struct Encoding {
  const char* name;    // the standard's name
  Kind kind;
  const char* icu;     // ICU converter, or nullptr when ICU has none
  // Lower case, because find_encoding lowers a label before the lookup, and with single blanks
  // between, since label_map would store an empty label for a double one.
  const char* labels;  // space-separated
};

// The label table of the Encoding Standard.
constexpr Encoding kEncodings[] = {
    {"UTF-8", Kind::Utf8, "UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", Kind::SingleByte, "ibm-866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", Kind::SingleByte, "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", Kind::SingleByte, "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", Kind::SingleByte, "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", Kind::SingleByte, "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", Kind::SingleByte, "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", Kind::SingleByte, "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", Kind::SingleByte, "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", Kind::SingleByte, "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", Kind::SingleByte, "ISO-8859-10",
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", Kind::SingleByte, "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", Kind::SingleByte, "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", Kind::SingleByte, "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", Kind::SingleByte, nullptr, "iso-8859-16"},
    {"KOI8-R", Kind::SingleByte, "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", Kind::SingleByte, "KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", Kind::SingleByte, "macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", Kind::SingleByte, "windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", Kind::SingleByte, "windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", Kind::SingleByte, "windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", Kind::SingleByte, "windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", Kind::SingleByte, "windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", Kind::SingleByte, "windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", Kind::SingleByte, "windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", Kind::SingleByte, "windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", Kind::SingleByte, "windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", Kind::SingleByte, "windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", Kind::SingleByte, "x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", Kind::Icu, "windows-936",
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", Kind::Icu, "gb18030", "gb18030"},
    {"Big5", Kind::Icu, "Big5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", Kind::Icu, "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", Kind::Icu, "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", Kind::Icu, "windows-31j", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", Kind::Icu, "windows-949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
    {"replacement", Kind::Replacement, nullptr,
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"UTF-16BE", Kind::Icu, "UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", Kind::Icu, "UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", Kind::UserDefined, nullptr, "x-user-defined"},
};

// Maps each label to its row in kEncodings, splitting the label strings on the first call. The
// pointers stay valid because the table is static. Should a label stand in two rows, emplace keeps
// the first.
const std::unordered_map<std::string, const Encoding*>& label_map() {
  static const auto map = [] {
    std::unordered_map<std::string, const Encoding*> m;
    for (const auto& e : kEncodings) {
      std::string_view labels = e.labels;
      size_t pos = 0;
      while (pos < labels.size()) {
        size_t sp = labels.find(' ', pos);
        if (sp == std::string_view::npos) sp = labels.size();
        m.emplace(std::string(labels.substr(pos, sp - pos)), &e);
        pos = sp + 1;
      }
    }
    return m;
  }();
  return map;
}

// Single-byte encodings: bytes below 0x80 are ASCII; the upper half comes
// from ICU's table, except where ICU and the Encoding Standard disagree.
using HighHalf = std::array<char16_t, 128>;  // bytes 0x80..0xFF; U+FFFD where unmapped
// Doubles as the output for an unmapped byte: append_utf8 writes it like a normal character, so
// decoding needs no special case.
constexpr char16_t kUnmapped = 0xFFFD;

// ICU ships no ISO-8859-16; 0x80..0x9F are the C1 controls.
constexpr char16_t kIso8859_16[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Replaces one entry of an upper-half table. The byte must be 0x80 or more, as 0x80 is subtracted
// from it to get the index.
struct Override {
  std::string_view encoding;
  uint8_t byte;
  char16_t code_point;
};
constexpr Override kOverrides[] = {
    {"KOI8-U", 0xAE, 0x045E},         {"KOI8-U", 0xBE, 0x040E},
    {"windows-874", 0xDB, kUnmapped}, {"windows-874", 0xDC, kUnmapped},
    {"windows-874", 0xDD, kUnmapped}, {"windows-874", 0xDE, kUnmapped},
    {"windows-874", 0xFC, kUnmapped}, {"windows-874", 0xFD, kUnmapped},
    {"windows-874", 0xFE, kUnmapped}, {"windows-874", 0xFF, kUnmapped},
    {"windows-1253", 0xAA, kUnmapped}, {"windows-1255", 0xCA, 0x05BA},
};

// Asks ICU for the meaning of each upper byte separately. If the converter cannot be opened, the
// whole table stays U+FFFD.
HighHalf high_half_from_icu(const char* converter) {
  HighHalf t;
  t.fill(kUnmapped);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(converter, &status), ucnv_close);
  if (U_FAILURE(status)) return t;
  // With the stop callback an unmapped byte ends in an error instead of a substitution character,
  // so its entry keeps kUnmapped.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (int b = 0x80; b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    UChar out[2];
    // ICU functions do nothing when handed a failed status, so one unmapped byte would blank out
    // all that follow if this were not cleared each time.
    status = U_ZERO_ERROR;
    ucnv_reset(conv.get());
    // Two units hold one character and its NUL. Only a result of a single unit that is no
    // surrogate can be stored in a char16_t entry.
    int32_t n = ucnv_toUChars(conv.get(), out, 2, &in, 1, &status);
    if (U_SUCCESS(status) && n == 1 && !U_IS_SURROGATE(out[0])) t[b - 0x80] = out[0];
  }
  return t;
}

// A row without a converter is taken for ISO-8859-16, the only single-byte row of that sort. A
// second one would need its own table here.
HighHalf make_high_half(const Encoding& e) {
  HighHalf t;
  if (e.icu) {
    t = high_half_from_icu(e.icu);
  } else {
    for (int i = 0; i < 32; ++i) t[i] = static_cast<char16_t>(0x80 + i);
    // Byte 0xA4 is entry 36, filled from kIso8859_16[4], which is 0x20AC, the euro sign.
    for (int i = 0; i < 96; ++i) t[32 + i] = kIso8859_16[i];
  }
  // Comes last so that the overrides win over what ICU supplied.
  for (const auto& o : kOverrides)
    if (o.encoding == e.name) t[o.byte - 0x80] = o.code_point;
  return t;
}

// The first call builds the tables of all single-byte rows. They are keyed by the address of the
// row, so the argument must be an element of kEncodings and not a copy; for a row of another kind
// at() throws.
const HighHalf& high_half(const Encoding& e) {
  static const auto tables = [] {
    std::unordered_map<const Encoding*, HighHalf> m;
    for (const auto& enc : kEncodings)
      if (enc.kind == Kind::SingleByte) m.emplace(&enc, make_high_half(enc));
    return m;
  }();
  return tables.at(&e);
}

// Looks a label up after trimming ASCII white space and lowering ASCII letters, so " Latin1" is
// found as "latin1" and gives the windows-1252 row. The result is null for an unknown label.
const Encoding* find_encoding(std::string_view label) {
  auto is_ws = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (!label.empty() && is_ws(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ws(label.back())) label.remove_suffix(1);
  std::string key(label);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto it = label_map().find(key);
  return it == label_map().end() ? nullptr : it->second;
}

// Matches the name exactly, case included, and does not look at labels. decode_text relies on
// finding its four names, so those rows must stay.
const Encoding* by_name(std::string_view name) {
  for (const auto& e : kEncodings)
    if (name == e.name) return &e;
  return nullptr;
}

// Four bytes are the longest UTF-8 form. A value without one, such as a surrogate, is dropped,
// which is why decode_with_icu replaces surrogates before calling.
void append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, 4, c, error);
  if (!error) out.append(buf, static_cast<size_t>(len));
}

// Every malformed sequence becomes U+FFFD, also in converters whose own
// substitution character would be U+001A.
void to_replacement_char(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                         UErrorCode* status) {
  // The reasons after UCNV_IRREGULAR are notices of reset, close and clone. They concern no input,
  // so nothing may be written for them.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  const UChar fffd = 0xFFFD;
  // The write would do nothing while status holds the error, hence the clearing above. It also
  // lets the conversion go on behind the bad bytes.
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, status);
}

// Converts to UTF-16 with the named converter and from there to UTF-8. If the converter cannot be
// opened or the conversion fails as a whole, non-empty input becomes a single U+FFFD and empty
// input stays empty.
std::string decode_with_icu(const char* converter, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(converter, &status), ucnv_close);
  if (U_FAILURE(status)) return std::string(bytes.size() ? "\xEF\xBF\xBD" : "");
  ucnv_setToUCallBack(conv.get(), to_replacement_char, nullptr, nullptr, nullptr, &status);
  // A first guess at the size; the retry below handles text that needs more.
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // After an overflow n is the full length needed, and the extra unit is for the NUL.
    // ucnv_toUChars resets the converter when it starts, so the second call can read all the bytes
    // again.
    wide.assign(static_cast<size_t>(n) + 1, u'\0');
    status = U_ZERO_ERROR;
    n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(bytes.size() ? "\xEF\xBF\xBD" : "");
  std::string out;
  out.reserve(static_cast<size_t>(n) * 2);
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(wide.data(), i, n, c);
    // U16_NEXT joins a proper pair, so D83D DE00 arrives as U+1F600. What is still a surrogate
    // here stood alone and has no UTF-8 form.
    append_utf8(out, U_IS_SURROGATE(c) ? 0xFFFD : c);
  }
  return out;
}

// Copies well-formed sequences byte for byte and writes one U+FFFD for each malformed one that
// U8_NEXT steps over. The bytes 41 FF 42 give "A", U+FFFD and "B".
std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes.data(), i, n, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

std::string decode_single_byte(const Encoding& enc, std::string_view bytes) {
  const HighHalf& high = high_half(enc);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else
      append_utf8(out, high[b - 0x80]);
  }
  return out;
}

// Dispatches on the kind of the row. Any byte order mark must be gone by now, as decode_text
// removes it.
std::string decode(const Encoding& enc, std::string_view bytes) {
  switch (enc.kind) {
    case Kind::Utf8:
      return decode_utf8_lossy(bytes);
    case Kind::SingleByte:
      return decode_single_byte(enc, bytes);
    case Kind::Replacement:
      // One U+FFFD stands for the whole input, whatever its length.
      return bytes.empty() ? "" : "\xEF\xBF\xBD";
    case Kind::UserDefined: {
      std::string out;
      // The upper half goes to the private use area from U+F780 to U+F7FF: byte 0xE0 becomes
      // U+F7E0.
      for (unsigned char b : bytes) append_utf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
      return out;
    }
    case Kind::Icu:
      break;
  }
  return decode_with_icu(enc.icu, bytes);
}

// Normalises a label the same way as find_encoding, so that kOwn and the label map agree on its
// spelling.
std::string lower_trimmed(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '\n' ||
                            label.front() == '\r' || label.front() == '\f'))
    label.remove_prefix(1);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '\n' ||
                            label.back() == '\r' || label.back() == '\f'))
    label.remove_suffix(1);
  std::string out(label);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Labels whose text is mostly valid UTF-8 byte for byte (the 7-bit escapes
// of ISO-2022, HZ and UTF-7, the NUL-laden ASCII of UTF-16 and UTF-32) and
// so must be decoded by what they say: the ICU converter for each. Mail's
// "utf-16" without a byte order mark is big-endian (RFC 2781), not the
// little-endian that web pages mean by it.
const char* own_decoder(std::string_view label) {
  static const std::unordered_map<std::string, const char*> kOwn = {
      {"iso-2022-jp", "ISO-2022-JP"}, {"csiso2022jp", "ISO-2022-JP"},
      {"iso-2022-kr", "ISO-2022-KR"}, {"csiso2022kr", "ISO-2022-KR"},
      {"iso-2022-cn", "ISO-2022-CN"}, {"iso-2022-cn-ext", "ISO-2022-CN-EXT"},
      {"utf-7", "UTF-7"},             {"unicode-1-1-utf-7", "UTF-7"},
      {"utf-16", "UTF-16BE"},         {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},       {"unicodefffe", "UTF-16BE"},
      {"utf-32", "UTF-32"},           {"utf-32le", "UTF-32LE"},
      {"utf-32be", "UTF-32BE"},       {"hz-gb-2312", "HZ"},
  };
  // Null sends decode_text on to its general path, where valid UTF-8 is tried before the label.
  auto it = kOwn.find(lower_trimmed(label));
  return it == kOwn.end() ? nullptr : it->second;
}

}  // namespace

// Answers from kEncodings alone and so can differ from what decode_text does: "utf-7" gives
// nothing here and "iso-2022-kr" gives "replacement", yet decode_text has a converter for both.
std::optional<std::string> encoding_for_label(std::string_view label) {
  const Encoding* e = find_encoding(label);
  if (!e) return std::nullopt;
  return std::string(e->name);
}

// Empty input is valid. U8_NEXT returns a negative value for overlong forms, encoded surrogates
// and sequences that are cut short.
bool is_valid_utf8(std::string_view bytes) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(bytes.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string decode_text(std::string_view bytes, std::optional<std::string_view> label) {
  if (const char* own = label ? own_decoder(*label) : nullptr) {
    // Must come before the checks for marks below: the little-endian UTF-32 mark FF FE 00 00
    // begins with the UTF-16 mark FF FE and would be taken for it.
    if (std::string_view(own).rfind("UTF-32", 0) == 0) {
      // ICU's "UTF-32" reads the byte order mark; the others keep it.
      std::string out = decode_with_icu(own, bytes);
      if (out.rfind("\xEF\xBB\xBF", 0) == 0) out.erase(0, 3);
      return out;
    }
    // A mark outranks these labels as well, and is cut off so that it does not appear in the text.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8_lossy(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return decode_with_icu("UTF-16LE", bytes.substr(2));
    if (bytes.substr(0, 2) == "\xFE\xFF") return decode_with_icu("UTF-16BE", bytes.substr(2));
    return decode_with_icu(own, bytes);
  }
  // Bytes C4 85 labelled iso-8859-1 come out as the one letter U+0105, not as two characters. A
  // UTF-8 byte order mark in valid text is kept.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  const Encoding* enc = label ? find_encoding(*label) : nullptr;
  if (!enc) enc = by_name("windows-1257");
  // With this mark the bytes are malformed somewhere later on, or they would have been returned
  // above. The two UTF-16 marks are never valid UTF-8, so text that starts with one gets this far.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    enc = by_name("UTF-8");
    bytes.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    enc = by_name("UTF-16LE");
    bytes.remove_prefix(2);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    enc = by_name("UTF-16BE");
    bytes.remove_prefix(2);
  }
  return decode(*enc, bytes);
}

}  // namespace mime
