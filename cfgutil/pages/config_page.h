// The Config page (dialog 137): the networks a site survey found, turned into
// profiles through the network properties dialog, and the stored profiles,
// shown in the page's profile list and in the main window's profile box in
// the same order as the profile table.
//
// The survey runs on a worker thread that owns its result buffer and reaches
// the page only through a queued call on the GUI thread that checks the page
// still exists. One survey runs at a time in the program: the surveying flag
// is tested and set in one atomic step. The page's destructor waits for its
// worker (at most the rest of one scan), so the worker never outlives the
// adapter library's user.
#pragma once

#include "cfgutil/pages/config_page_template.h"
#include "cfgutil/profiles/profile_store.h"
#include "cfgutil/profiles/survey_record.h"
#include "cfgutil/screen_scale.h"

#include <QBasicTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
namespace orv {
class ResourceDialog;
}

constexpr const char* kWaitForSearching = "Wait for searching...";
constexpr const char* kNoNetworkSelected = "No wireless network was selected!\n";
constexpr const char* kNoProfileSelected = "No profile was selected!\n";
// The table holds 100 profiles: a new one would have to drop another.
constexpr const char* kProfilesFull =
    "The profile list is full: at most 100 profiles can be stored.\n"
    "Remove a profile before adding another one.";
// A change to a profile that another program removed meanwhile: nothing is
// written. The %s is the profile's SSID.
constexpr const char* kProfileGoneFormat =
    "The profile \"%s\" is no longer stored: another program has removed it.\n"
    "Nothing was changed.";

class CConfigPage : public QObject {
public:
    static constexpr int kTipTimerId = 999; // the tooltip's timer, every 100 ms
    static constexpr int kTipPeriodMs = 100;
    static constexpr int kTipShownTicks = 100; // ten seconds
    static constexpr int kImageSize = 16;

    // Builds dialog 137 inside `container`, shows it and initialises it: the
    // profiles into the list and into `profileBox` (the default one selected),
    // a survey started, the controls rescaled by `scale`, the tooltip and its
    // timer. The page dialog owns the returned object; null when the resource
    // source lacks the dialog or its lists.
    static CConfigPage* Create(QWidget* container, QComboBox* profileBox, const ScreenScale& scale);
    // The page that Create built inside `container`; null when there is none.
    static CConfigPage* Of(const QWidget* container);

    ~CConfigPage() override; // waits for the page's survey worker
    CConfigPage(const CConfigPage&) = delete;
    CConfigPage& operator=(const CConfigPage&) = delete;

    orv::ResourceDialog* Dialog() const { return m_pDialog; }
    QTreeWidget* NetworkList() const { return m_pNetworkList; }
    QTreeWidget* ProfileList() const { return m_pProfileList; }

    // Handlers.
    void OnRefresh();
    void OnConfigure(); // button 1019 and a double click in the network list
    void OnAdd();
    void OnRemove();
    void OnSetDefault();
    void OnDblClkProfileList();
    void OnSelChangeProfileBox(); // the user's choice in the main window's profile box
    void OnTimer();               // timer 999
    // The main window's 300 ms refresh: when another program has changed the
    // stored profiles, the list and the box show the stored table, the list
    // keeping its selection where that profile remains and the box selecting
    // the stored default. Costs one look at a counter when nothing changed.
    void RefreshProfiles();

    // True while a survey of the program runs, from the start until its
    // results are in the network list (or its page is gone).
    static bool SurveyRunning();
    // The network list shows "Wait for searching...".
    bool Waiting() const { return m_bWaiting; }
    // Surveys this page has started.
    int SurveysStarted() const { return m_nSurveysStarted; }
    // What the last survey found; item i of the network list shows entry i.
    const std::vector<SurveyNetwork>& Networks() const { return m_networks; }
    std::span<const WirelessProfile> Profiles() const {
        return {m_profiles.data(), static_cast<std::size_t>(m_nProfiles)};
    }

    bool TipShowing() const { return m_bTipShowing; }
    const QString& TipText() const { return m_strTipText; }
    int TipIndex() const { return m_nTipIndex; }

    // The image of a list item: 0 station (ad hoc), 1 access point; any
    // other index shows no icon.
    QIcon Image(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    class SurveyClaim;

    CConfigPage(orv::ResourceDialog* dialog, QTreeWidget* networkList, QTreeWidget* profileList,
                QComboBox* profileBox, const ScreenScale& scale);

    void OnInitDialog();
    void OnCommand(int id);
    void SetUpList(QTreeWidget* list);
    void Rescale();

    void StartSurvey();
    static void RunSurvey(QPointer<CConfigPage> page, std::shared_ptr<SurveyClaim> claim);
    void OnSurveyDone(std::vector<SurveyNetwork> networks);
    void ShowWaiting();

    int SelectedNetwork() const;
    int SelectedProfile() const;
    std::span<WirelessProfile> Table() {
        return {m_profiles.data(), static_cast<std::size_t>(m_nProfiles)};
    }
    void AddOrReplace(const WirelessProfile& profile);
    // Shows `stored` in the list and the box, the box at entry `boxEntry`
    // (-1: none). The list keeps its selected profile where it remains.
    void ShowStored(const StoredProfiles& stored, int boxEntry);
    // Where the box's current entry will be once `stored` is shown: the
    // entry of the same SSID, or -1 (also when the box has no entry now).
    int KeptBoxEntry(const StoredProfiles& stored) const;
    // A change the store did not make: the list and the box show what is
    // stored, then the user is told; false when the change was stored.
    bool ShownRefused(const ProfileChangeResult& result, const StoredProfiles& stored);
    // Says that a change named a profile no longer stored, and shows the table.
    void ShowGone(std::string_view ssid, const StoredProfiles& stored);
    void ShowProfileItem(int index, bool insert);
    // The SSID of the box's current entry, at most 32 bytes; empty without one.
    std::string BoxCurrentSsid() const;
    void SelectBoxEntry(int index);

    void ShowTip(int index);
    void HideTip();

    orv::ResourceDialog* m_pDialog;
    QPointer<QTreeWidget> m_pNetworkList;
    QPointer<QTreeWidget> m_pProfileList;
    QPointer<QComboBox> m_pProfileBox;
    // The lists' viewports, whose mouse and tooltip events the page watches.
    QPointer<QObject> m_pNetworkViewport;
    QPointer<QObject> m_pProfileViewport;
    ScreenScale m_scale;
    std::array<QIcon, 2> m_images;

    // Survey: touched on the GUI thread only; the worker has its own buffer.
    std::vector<SurveyNetwork> m_networks;
    bool m_bWaiting = false;
    int m_nSurveysStarted = 0;
    std::thread m_worker;
    std::shared_ptr<SurveyClaim> m_claim;

    std::array<WirelessProfile, kProfileCapacity> m_profiles{};
    int m_nProfiles = 0;
    ProfileStoreWatch m_storeWatch;

    QBasicTimer m_tipTimer;
    int m_nTipIndex = -1;
    int m_nTipTicks = 0;
    bool m_bTipShowing = false;
    QString m_strTipText;
};
