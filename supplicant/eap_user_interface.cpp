#include "supplicant/eap_user_interface.h"

#include <openssl/crypto.h>

namespace {

// Shows nothing: until a program installs its own, credentials come back
// empty (as after Cancel) and message boxes go nowhere.
class SilentUserInterface final : public EapUserInterface {
public:
    void askCredentials(EapCredentials&, const char*, const std::atomic<int>*) override {}
    void showMessage(const char*, const char*, const char*, const std::atomic<int>*) override {}
};

SilentUserInterface g_silentUserInterface;
std::atomic<EapUserInterface*> g_userInterface{&g_silentUserInterface};

} // namespace

EapCredentials::~EapCredentials() {
    OPENSSL_cleanse(password.data(), password.size());
}

EapUserInterface& eap_user_interface() {
    return *g_userInterface.load();
}

void set_eap_user_interface(EapUserInterface* ui) {
    g_userInterface.store(ui ? ui : &g_silentUserInterface);
}
