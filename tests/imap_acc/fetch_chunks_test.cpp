#include <gtest/gtest.h>

#include <map>

#include "imap_acc/fetch.h"

using namespace imap_acc;

// Chunks bounded by count and by bytes; a message larger than the byte
// bound goes alone, every UID once and in its order.
TEST(ImapFetchChunks, CutByCountAndBytes) {
  constexpr std::uint64_t MB = 1u << 20;
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;  // of UIDs 1, 2, ...
    std::vector<size_t> lengths;       // of the chunks
  } cases[] = {
      {"none", {}, {}},
      {"small ones by count", std::vector<std::uint64_t>(kFetchChunk * 2 + 3, 1000), {kFetchChunk, kFetchChunk, 3}},
      {"large ones by bytes", {MB, MB, MB / 2, MB, MB}, {2, 2, 1}},
      {"one over the bound alone", {3 * MB, 10, 10, 5 * MB}, {1, 2, 1}},
      {"unknown sizes count as none", std::vector<std::uint64_t>(kFetchChunk + 1, 0), {kFetchChunk, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> uids;
    std::map<std::uint32_t, std::uint64_t> size;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      uids.push_back(static_cast<std::uint32_t>(100 - i));
      size[uids.back()] = c.sizes[i];
    }
    auto chunks = fetch_chunks(uids, [&](std::uint32_t u) { return size[u]; });
    std::vector<size_t> lengths;
    std::vector<std::uint32_t> flat;
    for (const auto& ch : chunks) {
      lengths.push_back(ch.size());
      flat.insert(flat.end(), ch.begin(), ch.end());
    }
    EXPECT_EQ(lengths, c.lengths) << c.what;
    EXPECT_EQ(flat, uids) << c.what;
  }
}
