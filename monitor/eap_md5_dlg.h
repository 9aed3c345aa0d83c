// The EAP-MD5 credentials dialog (dialog 141): asks for the user name and the
// password that EAP-MD5 sends. A supplicant's authentication thread asks for
// it and blocks meanwhile; it is shown on the GUI thread in its turn among the
// link monitor's prompts, and ends itself as Cancel when the caller's cancel
// flag becomes set.
#pragma once

#include <atomic>
#include <memory>
#include <string>

class QDialog;

class CEapMd5Dlg {
public:
    explicit CEapMd5Dlg(const std::atomic<int>* cancelFlag);
    ~CEapMd5Dlg(); // wipes the password
    CEapMd5Dlg(const CEapMd5Dlg&) = delete;
    CEapMd5Dlg& operator=(const CEapMd5Dlg&) = delete;

    // Runs the dialog and returns IDOK or IDCANCEL (-1 when it cannot be shown).
    // After OK the three strings hold the edits' texts; otherwise they stay empty.
    int DoModal();

    // Dialog 141 of the link monitor's resources and its edits.
    static constexpr unsigned kDialogId = 141;
    static constexpr int kUserNameEdit = 1001;
    static constexpr int kPasswordEdit = 1002;
    static constexpr int kDomainEdit = 1003;

    const std::atomic<int>* m_pbCancel;
    // The adapter it asks for: named in the title while several are served.
    std::string m_strAdapter;
    std::string m_strDomain;
    std::string m_strUserName;
    std::string m_strPassword;
};
