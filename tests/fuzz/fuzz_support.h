// What every supplicant fuzz target shares: quiet output, traces formatted
// (to /dev/null) so that their formatting is fuzzed too, the crypto providers
// loaded once as the client loads them, a user interface that answers the
// credentials dialog at once, the stand-in adapter a supplicant runs on, and
// inputs copied to buffers of exactly their size.
#pragma once

#include "adapter/ndis_adapter.h"
#include "eaptls/tls_crypto.h"
#include "supplicant/eap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv::fuzz {

class InstantUi final : public EapUserInterface {
public:
    void askCredentials(EapCredentials& answer, const char*, const std::atomic<int>*) override {
        answer.userName = "fuzz";
        answer.password = "password";
    }
    void showMessage(const char*, const char*, const char*, const std::atomic<int>*) override {}
};

inline InstantUi& instantUi() {
    static InstantUi ui;
    return ui;
}

inline void quiet() {
    setenv("ORV_DEBUG", "/dev/null", 1);
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
}

// A target's start: quiet, and the providers loaded once, as the client does.
inline void startAsTheClient() {
    quiet();
    eaptls_load_providers();
}

// The adapter a supplicant under test is made for, one for the whole run.
inline CNdisAdaper* fuzzAdapter() {
    struct Adapter final : CNdisAdaper {
        using CNdisAdaper::CNdisAdaper;
    };
    static Adapter* const adapter = new Adapter("\\Device\\Fuzz");
    return adapter;
}

// The input in a buffer of exactly its size (one byte for none), so that any
// read past it is caught; the caller frees it with std::free.
inline std::uint8_t* exactCopy(const std::uint8_t* data, std::size_t size) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (!copy)
        std::abort();
    if (size)
        std::memcpy(copy, data, size);
    return copy;
}

} // namespace orv::fuzz
