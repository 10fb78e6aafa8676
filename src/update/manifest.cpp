/*
 * Turns the manifest's JSON into an Offer for one platform, or into an error at the first member
 * that is missing, mistyped or too long. Sizes are checked before and after parsing, and the
 * signature is only decoded here; its contents are parsed and checked at installation.
 */
#include "update/manifest.h"

#include "update/minisign.h"
#include "util/json_strict.h"

namespace update {
namespace {

constexpr std::size_t kMaxVersion = 128;
constexpr std::size_t kMaxNotes = 64 << 10;
constexpr std::size_t kMaxUrl = 4096;

using Json = nlohmann::json;

// A member that must be a text (when present) of at most `max` bytes.
Result<std::string> text_member(const Json& obj, const char* key, std::size_t max, bool required) {
  // JSON null counts as absent: an error for a required member, an empty string for an optional
  // one. A required member may still be an empty string, since only presence, type and length in
  // bytes are checked.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    if (required) return err(std::string("manifeste nėra „") + key + "“");
    return std::string();
  }
  if (!it->is_string()) return err(std::string("manifesto „") + key + "“ ne tekstas");
  std::string s = it->get<std::string>();
  if (s.size() > max) return err(std::string("manifesto „") + key + "“ per ilgas");
  return s;
}

}  // namespace

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

Result<Offer> parse_manifest(std::string_view body, std::string_view platform) {
  // Checked first, so that an oversized body never reaches the parser.
  if (body.size() > kMaxManifest) return err("manifestas per didelis");
  auto json = util::parse_json_strict(body, 16);
  if (!json.ok() || !json->is_object()) return err("netinkamas manifestas");
  Offer o;
  TB_ASSIGN(o.version, text_member(*json, "version", kMaxVersion, true));
  TB_ASSIGN(o.notes, text_member(*json, "notes", kMaxNotes, false));
  auto platforms = json->find("platforms");
  if (platforms == json->end() || !platforms->is_object()) return err("manifeste nėra platformų");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return err("manifeste nėra paketo platformai " + std::string(platform));
  TB_ASSIGN(o.url, text_member(*entry, "url", kMaxUrl, true));
  // Base64 turns 3 bytes into 4 characters, so a signature text of the full 4096 bytes takes 5464,
  // well within the 8192 allowed here.
  TB_ASSIGN(std::string sig64, text_member(*entry, "signature", minisign::kMaxSignatureText * 2, true));
  auto sig = minisign::base64_decode(sig64);
  if (!sig.ok()) return err("netinkamas paketo parašas manifeste");
  o.signature = std::move(sig).value();
  return o;
}

}  // namespace update
