/*
 * Serves files from a generated table of Brotli-compressed data. A request finds its entry by
 * path, unpacks it into a string of its own and adds a content type taken from the path's
 * extension. Nothing unpacked is kept here, so each request decompresses again.
 */
#include "web/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "util/fmt.h"

namespace web {

std::span<const Asset> asset_table() { return {generated::kAssets, generated::kAssetCount}; }

const Asset* find_asset(std::string_view path) {
  auto table = asset_table();
  // The binary search needs the table sorted by path in byte order; otherwise entries that exist
  // could be missed. It yields the first path not less than the wanted one, hence the equality
  // test after it.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == table.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out. Comparing it with
  // raw_size keeps a shorter result from being served with zero padding.
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.raw_size)
    return err(util::fmt("Nepavyko išskleisti failo {}", asset.path));
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  auto ext = path.substr(dot);
  // The match is exact, so "app.min.js" finds ".js" but ".PNG" gets the general type.
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

Result<ServedAsset> serve_asset(std::string_view path) {
  const Asset* asset = find_asset(path);
  if (!asset) return err(util::fmt("Nerastas failas {}", path));
  TB_ASSIGN(std::string body, decompress(*asset));
  return ServedAsset{std::move(body), content_type_for(path)};
}

}  // namespace web
