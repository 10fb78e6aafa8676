#pragma once
// Rows of the assistant's and the contact list's queries.
#include <cstdint>
#include <string>
#include <string_view>

namespace db {

// One full-text search hit (inside the core only, never sent as JSON).
struct Hit {
  std::string id;
  std::string thread_id;
  std::string from_addr;
  std::string to_addr;
  std::string subject;
  int64_t internal_date = 0;
  std::string body_text;

  bool operator==(const Hit&) const = default;
};

// One message's addresses, for building the contact list.
struct AddressRow {
  std::string from_addr;
  std::string to_addr;
  std::string cc;
  bool sent = false;  // the message carries SENT
  int64_t internal_date = 0;

  bool operator==(const AddressRow&) const = default;
};

// An address row as it is read, with its message's rowid; the texts are
// valid only while the reader's callback runs.
struct AddressRowView {
  std::string_view from_addr;
  std::string_view to_addr;
  std::string_view cc;
  bool sent = false;
  int64_t internal_date = 0;
  int64_t rowid = 0;
};

}  // namespace db
