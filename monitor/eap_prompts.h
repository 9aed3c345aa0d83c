// The link monitor's side of what its supplicants show the user: dialog 141
// for credentials and OK message boxes (outcomes, EAP-TLS steps), one at a
// time through the prompt queue. While the monitor serves more than one
// adapter, each prompt's title names the adapter it is for after its caption
// ("EAP-MD5 Authentication - <adapter>"); with one adapter the titles are
// the plain captions.
#pragma once

#include "supplicant/eap_user_interface.h"

#include <QString>

#include <string>

class LinkMonitorPrompts final : public EapUserInterface {
public:
    void askCredentials(EapCredentials& answer, const char* adapter,
                        const std::atomic<int>* stop) override;
    void showMessage(const char* text, const char* caption, const char* adapter,
                     const std::atomic<int>* stop) override;
};

// Makes the prompt queue and installs LinkMonitorPrompts as the process's
// user interface of the supplicants. Call on the GUI thread; once is enough.
void installLinkMonitorPrompts();

// The title of a prompt for `adapter`: the caption, followed by " - " and the
// adapter while more than one adapter is served.
QString promptTitle(const QString& caption, const std::string& adapter);
