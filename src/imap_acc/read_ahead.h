#pragma once
// The next page of a folder fill, fetched and parsed on a thread of its own
// over the fill's kept session while the caller writes the page before.
// It is only a guess at the next call: that call takes it for the same key
// alone, and only after checking against the server that every message of
// it is still there (with today's flags); otherwise it asks the page again.
#include <cstdint>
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

struct AheadPage {
  AheadKey key;
  std::vector<std::uint32_t> uids;  // the page, newest first
  std::vector<Unthreaded> parsed;   // its messages in the order the server sent them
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

 private:
  std::thread thread_;
  std::optional<AheadPage> page_;
};

}  // namespace imap_acc
