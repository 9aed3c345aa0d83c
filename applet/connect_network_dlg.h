// The "Connect to Wireless Network" dialog (dialog 9005) that a double click
// on the applet opens: it lists what a site survey finds, asks for the WEP
// key of a network that needs one, and on Connect applies a profile for the
// chosen network and stores it as the default profile, which the
// configuration utility then shows. Advanced hands over to the utility; the
// removal of the adapter closes the dialog.
//
// The survey runs once, on a thread of its own; its result reaches the dialog
// through a queued call on the GUI thread that is dropped when the dialog has
// gone, so a dialog closed during the survey closes at once. The key boxes are
// never shown in clear, never traced, and wiped when the dialog closes.
#pragma once

#include "applet/connect_profile.h"
#include "cfgutil/dialogs/key_entry_boxes.h"
#include "cfgutil/profiles/profile_store.h"
#include "cfgutil/profiles/wireless_profile.h"

#include <QIcon>
#include <QPointer>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class QCheckBox;
class QTimer;
class QTreeWidget;
class QWidget;

namespace orv {
class ResourceDialog;
}

class CConnectNetworkDlg {
public:
    explicit CConnectNetworkDlg(QWidget* parent = nullptr);
    ~CConnectNetworkDlg();
    CConnectNetworkDlg(const CConnectNetworkDlg&) = delete;
    CConnectNetworkDlg& operator=(const CConnectNetworkDlg&) = delete;

    // Runs the dialog modally on the GUI thread: IDOK after Connect, IDCANCEL
    // after Cancel, Advanced, the close box or the adapter's removal; -1 when
    // it cannot be shown (the resource source lacks dialog 9005, or the
    // caller is not the GUI thread). The dialog's window is gone when it returns.
    int DoModal();

    // Builds dialog 9005 and initialises it (the survey and the removal timer
    // start) without showing it, so that a caller can show and drive it;
    // false when the resource source lacks it.
    bool Create();
    // The live dialog, from Create (or the start of DoModal) until DoModal returns.
    orv::ResourceDialog* GetDialog() const { return m_dialog.get(); }
    // Whether the survey's result has reached the dialog.
    bool SurveyDone() const { return m_bSurveyDone; }

    // Message of a Connect that would need a 101st profile.
    static constexpr const char* kProfileTableFullMessage =
        "The profile list is full: it already holds 100 profiles.\n"
        "Remove a profile in the configuration utility (Advanced), then connect again.";

private:
    // What the dialog and its survey thread share: the window to post the
    // result to, while it exists.
    struct SurveyMailbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };

    void OnInitDialog();
    void StartSurvey();
    void OnSurveyDone(std::vector<SurveyNetwork> networks);
    void OnClickNetworkList();
    // The selection moved (a click, the arrow keys, a screen reader): the key
    // boxes follow the selected network.
    void OnSelectionChanged();
    void OnAdvanced();
    void OnTimer();
    void OnOK();
    void PostClose();
    // The row of the selected network; -1 when none is (or the row is no network).
    int SelectedNetwork() const;
    // Ends the dialog's ties to the survey and its timer, and wipes the key boxes.
    void Shutdown();

    std::unique_ptr<orv::ResourceDialog> m_dialog;
    QPointer<QWidget> m_pParent;
    // Declared after the dialog so that they wipe the boxes before it goes.
    CKeyEntryBoxes m_keyBoxes;
    // The image list: 9003 (ad hoc) at position 0, 9002 (infrastructure) at 1.
    std::vector<QIcon> m_imageList;
    // The surveyed networks, by list row; written on the GUI thread only.
    std::vector<SurveyNetwork> m_survey;
    QCheckBox* m_check8021x = nullptr;
    QTreeWidget* m_listNetworks = nullptr;
    QTimer* m_pTimer = nullptr; // timer 777
    std::shared_ptr<SurveyMailbox> m_mailbox;
    bool m_bSurveyDone = false;
    bool m_bPressedInList = false;
};
