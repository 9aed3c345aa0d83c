/*
 * Turns the supplicants' calls into prompts: each carries the caller's stop flag to the prompt
 * queue and gets its title from promptTitle while its window is being built.
 */
#include "monitor/eap_prompts.h"

#include "monitor/controller.h"
#include "monitor/eap_md5_dlg.h"
#include "monitor/prompt_queue.h"
#include "platform/gui/message_box.h"

#include <QMessageBox>

#include <openssl/crypto.h>

void LinkMonitorPrompts::askCredentials(EapCredentials& answer, const char* adapter,
                                        const std::atomic<int>* stop) {
    CEapMd5Dlg dialog(stop);
    dialog.m_strAdapter = adapter ? adapter : "";
    // The result is not looked at: after Cancel the dialog's strings are still empty, and so is
    // the answer.
    dialog.DoModal();
    answer.domain = dialog.m_strDomain;
    answer.userName = dialog.m_strUserName;
    // Assigning may change buffers and leave the old password's characters behind, so they are
    // overwritten first.
    OPENSSL_cleanse(answer.password.data(), answer.password.size());
    answer.password = dialog.m_strPassword; // the dialog wipes its own copy
}

void LinkMonitorPrompts::showMessage(const char* text, const char* caption, const char* adapter,
                                     const std::atomic<int>* stop) {
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    const std::string name = adapter ? adapter : "";
    orv::askInTurn(
        [&]() -> std::unique_ptr<QDialog> {
            auto box = orv::makeMessageBox(body.c_str(), title.c_str(), MB_OK);
            box->setWindowTitle(promptTitle(box->windowTitle(), name));
            box->setWindowFlag(Qt::WindowStaysOnTopHint);
            return box;
        },
        stop);
}

void installLinkMonitorPrompts() {
    static LinkMonitorPrompts prompts;
    // The queue comes first, so that a supplicant finds it there once the interface is set.
    orv::linkMonitorPrompts();
    set_eap_user_interface(&prompts);
}

QString promptTitle(const QString& caption, const std::string& adapter) {
    if (adapter.empty() || g_nActiveSlots.load() < 2)
        return caption;
    return caption + QStringLiteral(" - ") + QString::fromStdString(adapter);
}
