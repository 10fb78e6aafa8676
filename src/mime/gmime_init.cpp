/*
 * Initialises GMime through call_once, so concurrent callers wait until it is done.
 */
#include "mime/gmime_init.h"

#include <gmime/gmime.h>

#include <mutex>

namespace mime {

void gmime_ready() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace mime
