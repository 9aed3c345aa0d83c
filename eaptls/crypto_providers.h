// The OpenSSL providers the suite's algorithms come from, loaded once per
// process: the supplicant's algorithm registration and the TLS client's
// record protection both start from here.
#pragma once

namespace orv {

// Loads OpenSSL's "legacy" (RC4, RC2) and "default" providers once per process.
bool eaptls_load_providers();

} // namespace orv
