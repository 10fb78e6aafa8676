#pragma once
// GMime is set up once per process, before its first use by any thread.

namespace mime {

void gmime_ready();

}  // namespace mime
