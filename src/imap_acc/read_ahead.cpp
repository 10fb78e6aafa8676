#include "imap_acc/read_ahead.h"

namespace imap_acc {

void ReadAhead::start(std::function<Result<AheadPage>()> job) {
  wait();
  page_.reset();
  // A read-ahead that fails in any way leaves no page: the call asks it itself.
  thread_ = std::thread([this, job = std::move(job)] {
    try {
      auto got = job();
      if (got.ok()) page_ = std::move(got).value();
    } catch (...) {
      page_.reset();
    }
  });
}

void ReadAhead::wait() {
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::put(AheadPage page) {
  wait();
  page_ = std::move(page);
}

std::optional<AheadPage> ReadAhead::take() {
  wait();
  return std::exchange(page_, std::nullopt);
}

}  // namespace imap_acc
