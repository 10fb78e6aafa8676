#pragma once
// The interface's files, Brotli-compressed and compiled into the program
// (the table is generated at build time from the built interface).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace web {

struct Asset {
  const char* path;  // absolute, "/index.html", "/assets/…"
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
};

namespace generated {
extern const Asset kAssets[];
extern const std::size_t kAssetCount;
}  // namespace generated

// Every asset, sorted by path.
std::span<const Asset> asset_table();

// The asset stored under exactly this path, or nullptr.
const Asset* find_asset(std::string_view path);

// The asset's original bytes.
Result<std::string> decompress(const Asset& asset);

// Content type by file extension.
std::string_view content_type_for(std::string_view path);

struct ServedAsset {
  std::string body;
  std::string_view content_type;
};

// What the page gets for a request path: the decompressed file, or an
// error for a path that is not in the table.
Result<ServedAsset> serve_asset(std::string_view path);

}  // namespace web
