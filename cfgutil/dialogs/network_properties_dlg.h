// The wireless network properties dialog (dialog 142): edits one caller-owned
// WirelessProfile (SSID, WEP and its key, shared-key authentication, default
// key index, IEEE 802.1X, ad hoc or infrastructure). The profile is written
// only when OK succeeds; a stored key is never shown, and the key boxes are
// wiped when the dialog closes.
#pragma once

#include "cfgutil/dialogs/key_entry_boxes.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <string>

struct WirelessProfile;
class QWidget;

namespace orv {
class ResourceDialog;
}

class CNetworkPropertiesDlg {
public:
    // `profile` must outlive the dialog. `ssidEditable` is true for a new
    // profile; the SSID of a surveyed or stored network stays fixed.
    CNetworkPropertiesDlg(WirelessProfile* profile, bool ssidEditable, QWidget* parent = nullptr);
    ~CNetworkPropertiesDlg();
    CNetworkPropertiesDlg(const CNetworkPropertiesDlg&) = delete;
    CNetworkPropertiesDlg& operator=(const CNetworkPropertiesDlg&) = delete;

    // Runs the dialog modally on the GUI thread and returns IDOK (the profile
    // written) or IDCANCEL (nothing written); -1 when it cannot be shown: the
    // resource source lacks dialog 142, or the caller is not the GUI thread.
    // The dialog is destroyed before it returns.
    int DoModal();

    // Builds dialog 142 from the current resource source and initialises it,
    // without showing it, so that a caller can show and drive it; false when
    // the source lacks it. DoModal builds it itself when this was not called.
    bool Create();
    // The live dialog, from Create (or the start of DoModal) until DoModal returns.
    orv::ResourceDialog* GetDialog() const { return m_dialog.get(); }

private:
    void OnInitDialog();
    void OnClickWep();
    void OnOK();
    void EnableWepItems(bool enable);
    bool IsChecked(int id) const;
    // The SSID to store: the profile's own bytes while 1020 still shows them,
    // else the text as UTF-8, cut to 32 bytes on a character boundary.
    std::string SsidToStore() const;

    WirelessProfile* m_pProfile;
    bool m_bSsidEditable;
    QPointer<QWidget> m_pParent;
    QString m_strShownSsid;
    std::unique_ptr<orv::ResourceDialog> m_dialog;
    // Declared after the dialog so that they wipe the boxes before it goes.
    CKeyEntryBoxes m_keyBoxes;
};
