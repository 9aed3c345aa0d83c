// What the supplicant shows its user: the EAP-MD5 credentials request and the
// OK message boxes (the outcome of an authentication, a failed EAP-TLS step).
// The protocol code links no GUI toolkit; the program that runs supplicants
// installs the implementation that shows them (the link monitor's dialog 141
// and message boxes), tests install scripted ones.
#pragma once

#include <atomic>
#include <string>

// The answer to one credentials request: after OK the texts of the user name,
// password and domain edits; after Cancel, or when the asker was stopped, all
// three empty.
struct EapCredentials {
    EapCredentials() = default;
    ~EapCredentials(); // wipes the password
    EapCredentials(const EapCredentials&) = delete;
    EapCredentials& operator=(const EapCredentials&) = delete;

    std::string domain;
    std::string userName;
    std::string password;
};

class EapUserInterface {
public:
    virtual ~EapUserInterface() = default;
    // Asks for the credentials and returns once the user answered, or as
    // Cancel once *stop is non-zero (a prompt still waiting its turn is given
    // up then). `adapter` names the adapter the supplicant runs on, as the user
    // knows it ("" when unknown). Called on the supplicant's thread, which
    // blocks meanwhile.
    virtual void askCredentials(EapCredentials& answer, const char* adapter,
                                const std::atomic<int>* stop) = 0;
    // An OK box with no owner window; the text is shown as plain text, never
    // as markup. Returns once it is closed, or given up as above.
    virtual void showMessage(const char* text, const char* caption, const char* adapter,
                             const std::atomic<int>* stop) = 0;
};

// The process's user interface, for every context that has no own one. Until
// a program installs one, nothing is shown: credentials come back empty, as
// after Cancel, and message boxes go nowhere.
EapUserInterface& eap_user_interface();
// Installs the process's user interface (null: the one that shows nothing).
// The object must live as long as any supplicant may use it.
void set_eap_user_interface(EapUserInterface* ui);
