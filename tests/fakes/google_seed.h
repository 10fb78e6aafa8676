#pragma once
// Filling a FakeGoogle from a small JSON description, for runs that start
// the fake as a program of its own (fake_google --seed FILE.json):
//
//   {"client": {"id": "...", "secret": "..."},
//    "users": [{"email": "ona@pastas.lt",
//               "send_as": [{"email": "...", "display_name": "...",
//                            "signature": "<div>...</div>", "primary": true}],
//               "labels": [{"id": "Label_1", "name": "Projektai"}],
//               "messages": [{"raw": "From: ...\r\n\r\n...", "labels": ["INBOX"],
//                             "thread": "t1", "date_ms": 1700000000000}],
//               "calendar_events": [{"iCalUID": "...", "summary": "...",
//                                    "start": {...}, "end": {...}}]}],
//    "signer": "ona@pastas.lt"}
//
// Everything but a user's "email" and a message's "raw" may be left out;
// unknown keys are refused so that a misspelt seed does not pass unnoticed.
// Messages of one user that name the same "thread" join the thread of the
// first of them (Gmail names a thread after its first message).
#include <nlohmann/json.hpp>

#include "fakes/google_fake.h"
#include "util/result.h"

namespace fakes {

Status seed_google(FakeGoogle& google, const nlohmann::json& seed);

}  // namespace fakes
