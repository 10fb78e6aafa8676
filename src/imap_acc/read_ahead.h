#pragma once
// The next pages of a folder fill, fetched, parsed and written into the
// store on a thread of its own over the fill's kept session, below the
// folder's paging mark (so the list does not show them yet), while the
// caller's list reads the page before. They are only a guess at the next
// calls: a call takes the first page for the same key alone, and only
// after checking against the server that every message of it is still
// there (with today's flags); otherwise it asks the page again.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imap_acc/fetch.h"
#include "util/result.h"

namespace imap_acc {

// What a page depends on: the folder, its generation, the UID the page
// lies below (the folder's paging mark), and the page's size.
struct AheadKey {
  std::string role;
  std::string folder;
  std::uint32_t validity = 0;
  std::uint32_t lowest = 0;
  std::uint32_t page = 0;
  bool operator==(const AheadKey&) const = default;
};

// Pages written ahead, the first one below key.lowest, each below the one
// before it; each page's UIDs newest first.
struct AheadPage {
  AheadKey key;
  std::deque<std::vector<std::uint32_t>> pages;
};

class ReadAhead {
 public:
  ReadAhead() = default;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { wait(); }

  // Runs `job` on its own thread; what ran before is dropped first. The
  // caller leaves the session the job uses alone until wait() or take().
  void start(std::function<Result<AheadPage>()> job);
  // Waits for the job to end; its page is kept for take().
  void wait();
  // Waits, then hands over the page; none when nothing ran or it failed.
  std::optional<AheadPage> take();
  // Keeps `page` for the next take(), as if a job had made it.
  void put(AheadPage page);

 private:
  std::thread thread_;
  std::optional<AheadPage> page_;
};

}  // namespace imap_acc
