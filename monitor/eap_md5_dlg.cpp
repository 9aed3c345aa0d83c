// The credentials dialog built from dialog 141 of the program's resources.
#include "monitor/eap_md5_dlg.h"

#include "monitor/eap_prompts.h"
#include "monitor/prompt_queue.h"
#include "platform/gui/dialog_builder.h"
#include "platform/win32/win_ui.h"

#include <openssl/crypto.h>

#include <cstddef>

#include <QByteArray>
#include <QLineEdit>
#include <QTimer>

namespace {

std::string textOf(const QDialog& dialog, int id) {
    const auto* edit = orv::dialogItem<QLineEdit>(&dialog, id);
    return edit ? edit->text().toStdString() : std::string();
}

// Zeroes a string's characters where they are. QString shares its buffer
// between copies, so this reaches every copy made from it (the edit's own text
// included) where a write through data() would first make one more copy. A
// string on read-only storage (a literal) holds no typed secret.
void zeroInPlace(const QString& text) {
    if (text.isEmpty() || !text.data_ptr().isMutable())
        return;
    OPENSSL_cleanse(const_cast<QChar*>(text.constData()),
                    static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

// Moves the password out of its edit into `password`, overwriting each copy
// on the way: the previous password, the UTF-8 bytes and the edit's text,
// which is then cleared.
void takePassword(QDialog& dialog, int id, std::string& password) {
    OPENSSL_cleanse(password.data(), password.size());
    password.clear();
    auto* edit = orv::dialogItem<QLineEdit>(&dialog, id);
    if (!edit)
        return;
    const QString text = edit->text();
    QByteArray utf8 = text.toUtf8();
    password.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
    zeroInPlace(text);
    edit->clear();
}

} // namespace

CEapMd5Dlg::CEapMd5Dlg(const std::atomic<int>* cancelFlag) : m_pbCancel(cancelFlag) {}

CEapMd5Dlg::~CEapMd5Dlg() {
    OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
}

int CEapMd5Dlg::DoModal() {
    const std::atomic<int>* cancel = m_pbCancel;
    auto make = [adapter = m_strAdapter]() -> std::unique_ptr<QDialog> {
        auto dialog = orv::loadDialog(kDialogId);
        if (!dialog)
            return nullptr;
        dialog->setWindowTitle(promptTitle(dialog->windowTitle(), adapter));
        // No owner window: topmost, so that the user sees it over other programs.
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        // A stop ends it through the prompt queue's watch (IDCANCEL).
        QTimer::singleShot(0, dialog.get(), [raw = dialog.get()] {
            raw->raise();
            raw->activateWindow();
            if (auto* user = orv::dialogItem<QLineEdit>(raw, kUserNameEdit))
                user->setFocus();
        });
        return dialog;
    };
    auto closed = [this](QDialog& dialog, int result) {
        if (result != IDOK) {
            std::string dropped; // a cancelled password is wiped all the same
            takePassword(dialog, kPasswordEdit, dropped);
            OPENSSL_cleanse(dropped.data(), dropped.size());
            return;
        }
        m_strDomain = textOf(dialog, kDomainEdit);
        m_strUserName = textOf(dialog, kUserNameEdit);
        takePassword(dialog, kPasswordEdit, m_strPassword);
    };
    return orv::askInTurn(make, cancel, closed, IDCANCEL);
}
