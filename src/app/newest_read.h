#pragma once
// A search typed over: while the page types into the search field, each key
// asks for the folder's first page anew, and only the newest answer is
// shown. A first-page read with a search text that is still queued when a
// newer first-page read of the same folder is asked is dropped unread: it
// answers with an empty list, which the page sets aside as it does any
// answer to a read it has since asked again.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace app {

struct ReadTicket {
  std::string folder;
  uint64_t generation = 0;
  bool droppable = false;  // only a search's read is dropped
};

// Taken when the command is asked, in the order the page asks; none for
// other commands, paged reads and arguments the command itself will refuse.
std::optional<ReadTicket> ask_read(const std::string& name, const nlohmann::ordered_json& args);

// True when a newer first-page read of the folder has been asked since.
bool superseded(const ReadTicket& ticket);

}  // namespace app
