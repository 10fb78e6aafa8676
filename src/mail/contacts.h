#pragma once
// The address book the recipient fields complete from, derived on request
// from the stored mail of the current mailbox.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/hit.h"
#include "util/result.h"

namespace app {
class AppState;
}

namespace mail {

inline constexpr int64_t kContactRows = 20000;
inline constexpr size_t kMaxContacts = 3000;

struct Contact {
  std::string name;
  std::string email;  // lower case
  double score = 0;
};

void to_json(nlohmann::ordered_json& j, const Contact& c);

// Scores every address of the rows (newest first) by how the user dealt
// with it and how recent the message is; highest score first, at most 3000.
std::vector<Contact> build_contacts(const std::vector<db::AddressRow>& rows, const std::vector<std::string>& own,
                                    int64_t now_ms);

// The rows last read and the book read from them, kept between the reads
// of one mailbox's store (the compose view asks for the list each time it
// opens) until the store changes. Locks itself; one read at a time.
class ContactCache {
 public:
  ContactCache();
  ContactCache(const ContactCache&) = delete;
  ContactCache& operator=(const ContactCache&) = delete;

  // Forgets the rows and the book (the mailbox is closed).
  void drop();

 private:
  friend Result<std::vector<Contact>> newest_contacts(ContactCache&, const db::DbPtr&, const std::vector<std::string>&,
                                                      int64_t, int64_t);
  std::mutex mu_;
  std::shared_ptr<void> kept_;  // the rows and the book, of a type contacts.cpp keeps to itself
};

// What build_contacts gives for the store's newest `rows` address rows at
// `now_ms`, from the book `cache` keeps, brought up to date with the rows
// that changed since.
Result<std::vector<Contact>> newest_contacts(ContactCache& cache, const db::DbPtr& store,
                                             const std::vector<std::string>& own, int64_t now_ms,
                                             int64_t rows = kContactRows);

Result<std::vector<Contact>> list_contacts(app::AppState& state);

}  // namespace mail
