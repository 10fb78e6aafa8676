/*
 * Turns an error kind into a fixed text spelled like its enumerator; the result is a string
 * literal, so the caller never frees it.
 */
#include "util/result.h"

const char* kind_name(ErrKind kind) {
  switch (kind) {
    case ErrKind::other:
      return "other";
    case ErrKind::network:
      return "network";
    case ErrKind::tls:
      return "tls";
    case ErrKind::certificate:
      return "certificate";
    case ErrKind::signed_out:
      return "signed_out";
    case ErrKind::auth:
      return "auth";
    case ErrKind::refused:
      return "refused";
    case ErrKind::busy:
      return "busy";
    case ErrKind::server_error:
      return "server_error";
    case ErrKind::rate_limit:
      return "rate_limit";
    case ErrKind::not_found:
      return "not_found";
    case ErrKind::local:
      return "local";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "other";
}
