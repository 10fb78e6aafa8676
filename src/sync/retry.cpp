/*
 * Sorts error kinds into passing and final; a kind not listed is final.
 */
#include "sync/retry.h"

namespace mailsync {

bool is_passing_failure(ErrKind kind) {
  switch (kind) {
    case ErrKind::network:
    case ErrKind::tls:
    case ErrKind::signed_out:
    case ErrKind::busy:
      return true;
    default:
      return false;
  }
}

}  // namespace mailsync
