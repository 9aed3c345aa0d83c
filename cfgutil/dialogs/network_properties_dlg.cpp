#include "cfgutil/dialogs/network_properties_dlg.h"

#include "cfgutil/dialogs/network_properties_template.h"
#include "cfgutil/profiles/wep_key.h"
#include "cfgutil/profiles/wireless_profile.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/gui_thread.h"
#include "platform/gui/message_box.h"

#include <openssl/crypto.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace network_properties;

constexpr int kKeyIndexCount = 4;

// Items that only mean something while WEP is on.
constexpr int kWepItems[] = {kKeyIndexList, kKeyEdit, kConfirmEdit, kSharedCheck};

std::uint16_t withBit(std::uint16_t flags, std::uint16_t bit, bool set) {
    return set ? static_cast<std::uint16_t>(flags | bit) : static_cast<std::uint16_t>(flags & ~bit);
}

// Puts a checked key entry into all four slots of `profile`; false when the
// entry breaks the key rules. Both empty keeps the stored keys.
bool storeKeyEntry(WirelessProfile& profile, CKeyEntryBoxes::Entry& entry) {
    switch (entry.verdict) {
    case KeyEntry::Keep:
        return true;
    case KeyEntry::Invalid:
        return false;
    case KeyEntry::Valid:
        break;
    }
    if (!entry.key)
        return false;
    const bool stored = profile.SetKeyInAllSlots(*entry.key);
    OPENSSL_cleanse(entry.key->data(), entry.key->size());
    return stored;
}

} // namespace

CNetworkPropertiesDlg::CNetworkPropertiesDlg(WirelessProfile* profile, bool ssidEditable,
                                             QWidget* parent)
    : m_pProfile(profile), m_bSsidEditable(ssidEditable), m_pParent(parent) {}

CNetworkPropertiesDlg::~CNetworkPropertiesDlg() = default;

bool CNetworkPropertiesDlg::Create() {
    m_dialog = orv::loadDialog(kDialogId, m_pParent);
    if (!m_dialog)
        return false;
    orv::ResourceDialog* dialog = m_dialog.get();
    // OK checks the entries before the dialog may close: its button runs OnOK
    // instead of the plain accept() it was built with.
    if (auto* ok = orv::dialogItem<QPushButton>(dialog, IDOK)) {
        QObject::disconnect(ok, &QAbstractButton::clicked, dialog, nullptr);
        QObject::connect(ok, &QAbstractButton::clicked, dialog, [this] { OnOK(); });
    }
    QObject::connect(dialog, &orv::ResourceDialog::command, dialog, [this](int id) {
        if (id == kWepCheck)
            OnClickWep();
    });
    // However it closes, the typed keys go.
    QObject::connect(dialog, &QDialog::finished, dialog, [this] { m_keyBoxes.Wipe(); });
    OnInitDialog();
    return true;
}

int CNetworkPropertiesDlg::DoModal() {
    if (!orv::isGuiThread())
        return -1;
    if (!m_dialog && !Create())
        return -1;
    const int result = m_dialog->exec();
    m_keyBoxes.Wipe();
    m_dialog.reset();
    return result == IDOK ? IDOK : IDCANCEL;
}

void CNetworkPropertiesDlg::OnInitDialog() {
    const WirelessProfile& profile = *m_pProfile;
    QWidget* dialog = m_dialog.get();

    if (auto* keyIndex = orv::dialogItem<QComboBox>(dialog, kKeyIndexList)) {
        keyIndex->clear();
        for (int i = 1; i <= kKeyIndexCount; ++i)
            keyIndex->addItem(QString::number(i));
        // A stored index out of range selects nothing, as the list would.
        keyIndex->setCurrentIndex(profile.defaultKeyIndex < kKeyIndexCount
                                      ? static_cast<int>(profile.defaultKeyIndex)
                                      : -1);
    }

    const std::string_view ssid = profile.Ssid();
    m_strShownSsid = QString::fromUtf8(ssid.data(), static_cast<qsizetype>(ssid.size()));
    if (auto* ssidEdit = orv::dialogItem<QLineEdit>(dialog, kSsidEdit)) {
        ssidEdit->setText(m_strShownSsid);
        ssidEdit->setEnabled(m_bSsidEditable);
    }

    const bool wep = profile.flags & kProfileWep;
    auto check = [dialog](int id, bool checked) {
        if (auto* box = orv::dialogItem<QCheckBox>(dialog, id))
            box->setChecked(checked);
    };
    check(kWepCheck, wep);
    // Only shared key (value 2) checks the box; automatic switching (4) leaves it clear.
    check(kSharedCheck, (profile.flags & kProfileAuthBits) == kProfileShared);
    check(k8021xCheck, profile.flags & kProfile8021x);
    check(kAdHocCheck, !(profile.flags & kProfileInfrastructure));

    m_keyBoxes.SubclassDlgItems(kKeyEdit, kConfirmEdit, dialog);
    m_keyBoxes.Wipe();

    if (!wep)
        EnableWepItems(false);
}

void CNetworkPropertiesDlg::OnClickWep() {
    EnableWepItems(IsChecked(kWepCheck));
}

void CNetworkPropertiesDlg::EnableWepItems(bool enable) {
    for (const int id : kWepItems)
        if (QWidget* item = orv::dialogItemWidget(m_dialog.get(), id))
            item->setEnabled(enable);
}

bool CNetworkPropertiesDlg::IsChecked(int id) const {
    const auto* box = orv::dialogItem<QCheckBox>(m_dialog.get(), id);
    return box && box->isChecked();
}

std::string CNetworkPropertiesDlg::SsidToStore() const {
    const auto* ssidEdit = orv::dialogItem<QLineEdit>(m_dialog.get(), kSsidEdit);
    const QString text = ssidEdit ? ssidEdit->text() : QString();
    // Stored bytes that are no UTF-8 would not survive a round trip through the edit.
    if (text == m_strShownSsid)
        return std::string(m_pProfile->Ssid().substr(0, kProfileSsidMax));
    std::string ssid = text.toStdString();
    if (ssid.size() > kProfileSsidMax) {
        std::size_t end = kProfileSsidMax;
        while (end > 0 && (static_cast<unsigned char>(ssid[end]) & 0xC0) == 0x80)
            --end; // back to the first byte of the character that does not fit
        ssid.resize(end);
    }
    return ssid;
}

void CNetworkPropertiesDlg::OnOK() {
    WirelessProfile updated = *m_pProfile;
    const bool wep = IsChecked(kWepCheck);
    if (wep) {
        CKeyEntryBoxes::Entry entry = m_keyBoxes.Read();
        if (!storeKeyEntry(updated, entry)) {
            updated.WipeKeys();
            MessageBoxA(nullptr, kKeyLengthMessage, kWirelessConfigCaption, MB_OK | MB_ICONERROR);
            return; // the dialog stays open, the profile as it was
        }
    }

    updated.SetSsid(SsidToStore());

    std::uint16_t flags = withBit(updated.flags, kProfileWep, wep);
    flags = withBit(flags, kProfileAuthBits, false);
    flags = withBit(flags, kProfileShared, IsChecked(kSharedCheck));
    flags = withBit(flags, kProfile8021x, IsChecked(k8021xCheck));
    flags = withBit(flags, kProfileInfrastructure, !IsChecked(kAdHocCheck));
    updated.flags = flags; // bits the dialog does not show, such as the default mark, stay

    const auto* keyIndex = orv::dialogItem<QComboBox>(m_dialog.get(), kKeyIndexList);
    const int position = keyIndex ? keyIndex->currentIndex() : -1;
    // Nothing chosen (a stored index that was out of range) means key 1.
    updated.defaultKeyIndex =
        static_cast<std::uint16_t>(position >= 0 && position < kKeyIndexCount ? position : 0);

    *m_pProfile = updated;
    updated.WipeKeys();
    m_dialog->done(IDOK);
}
