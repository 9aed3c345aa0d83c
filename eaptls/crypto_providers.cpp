#include "eaptls/crypto_providers.h"

#include <openssl/provider.h>

namespace orv {

bool eaptls_load_providers() {
    // Loading one provider by hand stops the default one from loading by
    // itself, so both are loaded; they stay for the life of the process, held
    // here so that they remain reachable.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    return legacy != nullptr && standard != nullptr;
}

} // namespace orv
