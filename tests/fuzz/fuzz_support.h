// What every supplicant fuzz target shares: quiet output, traces formatted
// (to /dev/null) so that their formatting is fuzzed too, and a user interface
// that answers the credentials dialog at once.
#pragma once

#include "supplicant/eap.h"

#include <cstdio>
#include <cstdlib>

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

} // namespace orv::fuzz
