/*
 * Runs two filtered key boxes as one: both are taken over first, then read and checked as a pair,
 * turned into key bytes, and wiped.
 */
#include "cfgutil/dialogs/key_entry_boxes.h"

#include <openssl/crypto.h>

#include <QLineEdit>

#include <string>

void CKeyEntryBoxes::SubclassDlgItems(int keyId, int confirmId, QWidget* dialog) {
    m_editKey.SubclassDlgItem(keyId, dialog);
    m_editConfirm.SubclassDlgItem(confirmId, dialog);
}

CKeyEntryBoxes::Entry CKeyEntryBoxes::Read() const {
    std::string key = m_editKey.GetKeyText(kReadLimit);
    std::string confirmation = m_editConfirm.GetKeyText(kReadLimit);
    Entry entry;
    entry.verdict = CheckKeyEntry(key, confirmation);
    if (entry.verdict == KeyEntry::Valid)
        entry.key = KeyTextToBytes(key);
    // Wiped only after the conversion, which still needs the text; both copies go whatever the
    // verdict, so only the bytes in the entry outlive this call.
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(confirmation.data(), confirmation.size());
    return entry;
}

void CKeyEntryBoxes::Enable(bool enable) {
    for (const CHexKeyEdit* box : {&m_editKey, &m_editConfirm})
        if (QLineEdit* edit = box->GetEdit())
            edit->setEnabled(enable);
}

void CKeyEntryBoxes::Wipe() {
    m_editKey.Wipe();
    m_editConfirm.Wipe();
}
