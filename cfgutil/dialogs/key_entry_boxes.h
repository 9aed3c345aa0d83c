// The two WEP key boxes of a dialog, the key and its confirmation, as the
// network properties dialog and the connect applet's dialog both have them:
// taken over together, read together under the key rules on OK, enabled and
// wiped together. What is read is wiped as soon as it has been checked.
#pragma once

#include "cfgutil/dialogs/hex_key_edit.h"
#include "cfgutil/profiles/wep_key.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

class CKeyEntryBoxes {
public:
    // Read limit of each box on OK, in characters.
    static constexpr std::size_t kReadLimit = 100;

    // What the boxes hold: the rule's verdict, and with Valid the key's
    // bytes (nothing when the text cannot be made into a key). The caller
    // wipes the bytes with OPENSSL_cleanse.
    struct Entry {
        KeyEntry verdict = KeyEntry::Invalid;
        std::optional<std::vector<std::uint8_t>> key;
    };

    // Takes over the edit items `keyId` and `confirmId` of `dialog`.
    void SubclassDlgItems(int keyId, int confirmId, QWidget* dialog);
    Entry Read() const;
    void Enable(bool enable);
    void Wipe();

private:
    CHexKeyEdit m_editKey;
    CHexKeyEdit m_editConfirm;
};
