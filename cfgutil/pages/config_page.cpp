#include "cfgutil/pages/config_page.h"

#include "cfgutil/dialogs/network_properties_dlg.h"
#include "cfgutil/pages/survey_text.h"
#include "cfgutil/pages/withheld_note.h"
#include "cfgutil/profiles/refused_change.h"
#include "cfgutil/profiles/wep_key.h"
#include "cfgutil/resource_ids.h"
#include "orvlib/OrvLib.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/icon_loader.h"
#include "platform/gui/message_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTimerEvent>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

static_assert(config_page::kDialogId == IDD_CONFIG_PAGE);

namespace {

using namespace config_page;

constexpr const char* kPageObjectName = "CConfigPage";

// The surveying flag: one for the program.
std::atomic<bool> g_bSurveying{false};

// The list's one column leaves room for the icon and the frame.
constexpr int kColumnMargin = 22;

// Qt would hide the tip by itself after this; the page hides it first, after
// kTipShownTicks of its own timer.
constexpr int kTipDisplayMs = 20000;

constexpr int kRescaledItems[] = {kConfigure,     kRefresh,      kAdd,         kRemove,
                                  kSetDefault,    kNetworkList,  kProfileList, kNetworksGroup,
                                  kProfilesGroup, kNetworksHint, kProfilesHint};

QString ssidText(std::string_view ssid) {
    return QString::fromUtf8(ssid.data(), static_cast<qsizetype>(ssid.size()));
}

QByteArray ssidBytes(std::string_view ssid) {
    return QByteArray(ssid.data(), static_cast<qsizetype>(ssid.size()));
}

int profileImage(const WirelessProfile& profile) {
    return (profile.flags & kProfileInfrastructure) ? 1 : 0;
}

void showError(const char* text) {
    MessageBoxA(nullptr, text, kWirelessConfigCaption, MB_OK | MB_ICONERROR);
}

// Every field of the two records alike (no copy of a key is made to compare).
bool sameRecord(const WirelessProfile& a, const WirelessProfile& b) {
    return std::equal(std::begin(a.ssid), std::end(a.ssid), std::begin(b.ssid)) &&
           std::equal(std::begin(a.filler), std::end(a.filler), std::begin(b.filler)) &&
           a.flags == b.flags && a.defaultKeyIndex == b.defaultKeyIndex &&
           std::equal(std::begin(a.keyLength), std::end(a.keyLength), std::begin(b.keyLength)) &&
           std::memcmp(a.key, b.key, sizeof a.key) == 0;
}

int selectedRow(const QTreeWidget* list) {
    if (!list)
        return -1;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

} // namespace

// The running mark of one survey. Whoever is last done with the survey
// releases it: the queued call that delivered the results, or the page's
// destructor once the worker has ended. Only the first release clears the
// flag, so a late release cannot end a survey started since.
class CConfigPage::SurveyClaim {
public:
    SurveyClaim() = default;
    SurveyClaim(const SurveyClaim&) = delete;
    SurveyClaim& operator=(const SurveyClaim&) = delete;
    ~SurveyClaim() { Release(); }

    void Release() {
        if (!m_released.exchange(true))
            g_bSurveying.store(false);
    }

private:
    std::atomic<bool> m_released{false};
};

CConfigPage* CConfigPage::Create(QWidget* container, QComboBox* profileBox,
                                 const ScreenScale& scale) {
    std::unique_ptr<orv::ResourceDialog> dialog = orv::loadDialog(kDialogId, container);
    if (!dialog)
        return nullptr;
    auto* networkList = orv::dialogItem<QTreeWidget>(dialog.get(), kNetworkList);
    auto* profileList = orv::dialogItem<QTreeWidget>(dialog.get(), kProfileList);
    if (!networkList || !profileList)
        return nullptr;
    dialog->move(0, 0);
    dialog->show();
    // The page dialog owns the page, and the container the dialog.
    auto* page = new CConfigPage(dialog.release(), networkList, profileList, profileBox, scale);
    page->OnInitDialog();
    return page;
}

CConfigPage* CConfigPage::Of(const QWidget* container) {
    if (!container)
        return nullptr;
    return dynamic_cast<CConfigPage*>(
        container->findChild<QObject*>(QString::fromLatin1(kPageObjectName)));
}

CConfigPage::CConfigPage(orv::ResourceDialog* dialog, QTreeWidget* networkList,
                         QTreeWidget* profileList, QComboBox* profileBox, const ScreenScale& scale)
    : QObject(dialog), m_pDialog(dialog), m_pNetworkList(networkList), m_pProfileList(profileList),
      m_pProfileBox(profileBox), m_scale(scale) {
    setObjectName(QString::fromLatin1(kPageObjectName));
}

CConfigPage::~CConfigPage() {
    m_tipTimer.stop();
    if (m_bTipShowing)
        QToolTip::hideText();
    // The worker only sleeps in the library and then posts: waiting for it
    // takes at most the rest of one scan and cannot deadlock.
    if (m_worker.joinable())
        m_worker.join();
    // Its results, if still queued, find the page gone; the survey is over.
    if (m_claim)
        m_claim->Release();
}

void CConfigPage::OnInitDialog() {
    m_images = {orv::loadIcon(IDI_STATION), orv::loadIcon(IDI_ACCESS_POINT)};
    SetUpList(m_pNetworkList);
    SetUpList(m_pProfileList);

    m_nProfiles = LoadProfiles(m_profiles);
    ShowWithheldNote(*m_pProfileList, ProfilesWithheld());
    int defaultEntry = -1;
    for (int i = 0; i < m_nProfiles; ++i) {
        ShowProfileItem(i, true);
        const WirelessProfile& profile = m_profiles[static_cast<std::size_t>(i)];
        if (m_pProfileBox)
            m_pProfileBox->addItem(ssidText(profile.Ssid()), ssidBytes(profile.Ssid()));
        if (profile.flags & kProfileDefault)
            defaultEntry = i;
    }
    // Only the default is selected: without one the box shows no entry
    // (Qt would select the first entry it is given).
    SelectBoxEntry(defaultEntry);

    QObject::connect(m_pDialog, &orv::ResourceDialog::command, this,
                     [this](int id) { OnCommand(id); });
    m_pNetworkViewport = m_pNetworkList->viewport();
    m_pProfileViewport = m_pProfileList->viewport();
    m_pNetworkViewport->installEventFilter(this);
    m_pProfileViewport->installEventFilter(this);

    StartSurvey();
    Rescale();
    m_nTipIndex = -1;
    m_nTipTicks = 0;
    m_bTipShowing = false;
    m_tipTimer.start(kTipPeriodMs, this);
}

void CConfigPage::SetUpList(QTreeWidget* list) {
    list->setIconSize(QSize(kImageSize, kImageSize));
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("BSSID")});
    list->setColumnWidth(0, std::max(0, list->width() - kColumnMargin));
    list->header()->setStretchLastSection(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CConfigPage::Rescale() {
    if (!m_scale.Rescales())
        return;
    for (const int id : kRescaledItems)
        RescaleControl(orv::dialogItemWidget(m_pDialog, id), m_scale);
}

QIcon CConfigPage::Image(int index) const {
    return index >= 0 && index < static_cast<int>(m_images.size())
               ? m_images[static_cast<std::size_t>(index)]
               : QIcon();
}

void CConfigPage::OnCommand(int id) {
    switch (id) {
    case kRefresh:
        OnRefresh();
        break;
    case kConfigure:
        OnConfigure();
        break;
    case kAdd:
        OnAdd();
        break;
    case kRemove:
        OnRemove();
        break;
    case kSetDefault:
        OnSetDefault();
        break;
    default:
        break;
    }
}

bool CConfigPage::eventFilter(QObject* watched, QEvent* event) {
    // Compared as plain objects: the filter also sees the events of a list
    // being destroyed, which must not be touched as a list any more.
    const bool networks = watched && watched == m_pNetworkViewport.data();
    const bool profiles = watched && watched == m_pProfileViewport.data();
    if (!networks && !profiles)
        return QObject::eventFilter(watched, event);
    // Two of Qt's many event types matter here (the enumeration is open-ended).
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Acted on once the list has taken the click, like a notification.
        QMetaObject::invokeMethod(
            this, [this, networks] { networks ? OnConfigure() : OnDblClkProfileList(); },
            Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::ToolTip) {
        // The network list's one tool: the survey text while it is active.
        if (networks && m_bTipShowing)
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), m_strTipText, nullptr,
                               {}, kTipDisplayMs);
        return networks;
    }
    return false;
}

void CConfigPage::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_tipTimer.timerId())
        OnTimer();
    else
        QObject::timerEvent(event);
}

// ---- Survey -------------------------------------------------------------------

bool CConfigPage::SurveyRunning() {
    return g_bSurveying.load();
}

void CConfigPage::OnRefresh() {
    StartSurvey();
}

void CConfigPage::StartSurvey() {
    // Test and mark in one step: a second survey is refused, not queued.
    if (g_bSurveying.exchange(true))
        return;
    auto claim = std::make_shared<SurveyClaim>();
    // The last worker has posted its results already (that released the
    // flag): it is at its end, so this wait is short.
    if (m_worker.joinable())
        m_worker.join();
    m_claim = claim;
    ++m_nSurveysStarted;
    ShowWaiting();
    try {
        m_worker = std::thread(&CConfigPage::RunSurvey, QPointer<CConfigPage>(this), claim);
    } catch (const std::system_error&) {
        // No thread: a survey that found nothing.
        m_claim->Release();
        OnSurveyDone({});
    }
}

void CConfigPage::ShowWaiting() {
    m_bWaiting = true;
    m_networks.clear();
    m_pNetworkList->clear();
    auto* item = new QTreeWidgetItem(m_pNetworkList);
    item->setText(0, QString::fromLatin1(kWaitForSearching));
}

// Worker thread: the page, if it still exists, gets the networks on the GUI thread.
void CConfigPage::RunSurvey(QPointer<CConfigPage> page, std::shared_ptr<SurveyClaim> claim) {
    std::vector<SurveyNetwork> networks = SurveyNetworks();

    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return; // the claim goes with this thread's copy
    QMetaObject::invokeMethod(
        application,
        [page = std::move(page), claim = std::move(claim),
         networks = std::move(networks)]() mutable {
            if (CConfigPage* alive = page.data())
                alive->OnSurveyDone(std::move(networks));
            claim->Release();
        },
        Qt::QueuedConnection);
}

void CConfigPage::OnSurveyDone(std::vector<SurveyNetwork> networks) {
    m_networks = std::move(networks);
    m_bWaiting = false;
    m_pNetworkList->clear();
    for (const SurveyNetwork& network : m_networks) {
        auto* item = new QTreeWidgetItem(m_pNetworkList);
        item->setText(0, ssidText(network.ssid));
        item->setIcon(0, Image(network.networkType));
    }
}

int CConfigPage::SelectedNetwork() const {
    const int row = selectedRow(m_pNetworkList);
    return row < static_cast<int>(m_networks.size()) ? row : -1;
}

// ---- Configure and the profiles ---------------------------------------------------

void CConfigPage::OnConfigure() {
    if (SurveyRunning() || m_bWaiting)
        return;
    const int index = SelectedNetwork();
    if (index < 0) {
        showError(kNoNetworkSelected);
        return;
    }
    WirelessProfile profile = ProfileForNetwork(m_networks[static_cast<std::size_t>(index)]);
    // Known already: it is replaced. New to a full table: say so before any typing.
    if (FindProfile(Profiles(), profile.Ssid()) < 0 && m_nProfiles >= kProfileCapacity) {
        showError(kProfilesFull);
        return;
    }
    CNetworkPropertiesDlg dialog(&profile, false, m_pDialog);
    if (dialog.DoModal() == IDOK)
        AddOrReplace(profile);
    profile.WipeKeys();
}

void CConfigPage::OnAdd() {
    if (m_nProfiles >= kProfileCapacity) {
        showError(kProfilesFull);
        return;
    }
    WirelessProfile profile;
    profile.flags = kProfileInfrastructure;
    CNetworkPropertiesDlg dialog(&profile, true, m_pDialog);
    if (dialog.DoModal() == IDOK && !profile.Ssid().empty())
        AddOrReplace(profile);
    profile.WipeKeys();
}

void CConfigPage::AddOrReplace(const WirelessProfile& profile) {
    const std::string ssid(profile.Ssid());
    StoredProfiles stored;
    const ProfileChangeResult result = StoreProfileAsDefault(profile, stored);
    if (result.change == ProfileChange::Full) {
        ShowStored(stored, KeptBoxEntry(stored));
        showError(kProfilesFull);
        return;
    }
    if (ShownRefused(result, stored))
        return;
    // The box shows the new default: its entry, in place or the last one.
    ShowStored(stored, result.index);
    ApplyProfile(Profiles(), ssid);
}

bool CConfigPage::ShownRefused(const ProfileChangeResult& result, const StoredProfiles& stored) {
    if (result.change == ProfileChange::Stored)
        return false;
    ShowStored(stored, KeptBoxEntry(stored));
    showError(RefusedChangeText("the profiles").c_str());
    return true;
}

void CConfigPage::ShowStored(const StoredProfiles& stored, int boxEntry) {
    const int selected = SelectedProfile();
    const std::string selectedSsid =
        selected >= 0 ? std::string(m_profiles[static_cast<std::size_t>(selected)].Ssid())
                      : std::string();
    for (int i = stored.count; i < m_nProfiles; ++i) {
        // Slots past the new end keep no copy of a key.
        m_profiles[static_cast<std::size_t>(i)].WipeKeys();
        m_profiles[static_cast<std::size_t>(i)] = WirelessProfile{};
    }
    std::copy_n(stored.table.begin(), stored.count, m_profiles.begin());
    m_nProfiles = stored.count;

    m_pProfileList->clear();
    for (int i = 0; i < m_nProfiles; ++i)
        ShowProfileItem(i, true);
    if (selected >= 0) {
        const int again = FindProfile(Profiles(), selectedSsid);
        if (QTreeWidgetItem* item = again >= 0 ? m_pProfileList->topLevelItem(again) : nullptr)
            m_pProfileList->setCurrentItem(item);
    }
    if (m_pProfileBox) {
        m_pProfileBox->clear();
        for (const WirelessProfile& profile : Profiles())
            m_pProfileBox->addItem(ssidText(profile.Ssid()), ssidBytes(profile.Ssid()));
    }
    SelectBoxEntry(boxEntry);
}

int CConfigPage::KeptBoxEntry(const StoredProfiles& stored) const {
    if (!m_pProfileBox || m_pProfileBox->currentIndex() < 0)
        return -1;
    return FindProfile(stored.Profiles(), BoxCurrentSsid());
}

void CConfigPage::ShowGone(std::string_view ssid, const StoredProfiles& stored) {
    ShowStored(stored, stored.DefaultIndex());
    const QByteArray text = QString::asprintf(kProfileGoneFormat, std::string(ssid).c_str()).toUtf8();
    showError(text.constData());
}

void CConfigPage::RefreshProfiles() {
    if (!m_storeWatch.Changed())
        return;
    StoredProfiles stored;
    stored.count = LoadProfiles(stored.table);
    const auto shown = Profiles();
    const bool same = std::equal(shown.begin(), shown.end(), stored.Profiles().begin(),
                                 stored.Profiles().end(), sameRecord);
    if (same)
        return; // another value of the hive, or this program's own change
    // As at start-up: the box shows the stored default.
    ShowStored(stored, stored.DefaultIndex());
}

void CConfigPage::ShowProfileItem(int index, bool insert) {
    const WirelessProfile& profile = m_profiles[static_cast<std::size_t>(index)];
    QTreeWidgetItem* item = insert ? new QTreeWidgetItem : m_pProfileList->topLevelItem(index);
    if (!item)
        return;
    item->setText(0, ssidText(profile.Ssid()));
    item->setIcon(0, Image(profileImage(profile)));
    if (insert)
        m_pProfileList->insertTopLevelItem(index, item);
}

int CConfigPage::SelectedProfile() const {
    const int row = selectedRow(m_pProfileList);
    return row < m_nProfiles ? row : -1;
}

std::string CConfigPage::BoxCurrentSsid() const {
    if (!m_pProfileBox || m_pProfileBox->currentIndex() < 0)
        return {};
    // The entry keeps the SSID's own bytes: no round trip through the shown text.
    const QByteArray bytes = m_pProfileBox->currentData().toByteArray();
    return std::string(
        bytes.constData(),
        std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), kProfileSsidMax));
}

void CConfigPage::SelectBoxEntry(int index) {
    if (m_pProfileBox)
        m_pProfileBox->setCurrentIndex(index);
}

void CConfigPage::OnRemove() {
    const int selected = SelectedProfile();
    if (selected < 0) {
        showError(kNoProfileSelected);
        return;
    }
    const std::string ssid(m_profiles[static_cast<std::size_t>(selected)].Ssid());
    const bool wasCurrent =
        m_pProfileBox && m_pProfileBox->currentIndex() >= 0 && BoxCurrentSsid() == ssid;
    StoredProfiles stored;
    const ProfileChangeResult result = RemoveStoredProfile(ssid, wasCurrent, stored);
    if (result.change == ProfileChange::Gone) {
        ShowGone(ssid, stored);
        return;
    }
    if (ShownRefused(result, stored))
        return;
    if (stored.count == 0) {
        ShowStored(stored, -1);
        ApplyAnyNetwork();
    } else if (wasCurrent) {
        ShowStored(stored, result.index);
        ApplyProfile(Profiles(), std::string(stored.table[static_cast<std::size_t>(result.index)].Ssid()));
    } else {
        ShowStored(stored, KeptBoxEntry(stored));
    }
}

void CConfigPage::OnSetDefault() {
    const int selected = SelectedProfile();
    if (selected < 0) {
        showError(kNoProfileSelected);
        return;
    }
    const std::string ssid(m_profiles[static_cast<std::size_t>(selected)].Ssid());
    StoredProfiles stored;
    const ProfileChangeResult result = StoreDefaultProfile(ssid, stored);
    if (result.change == ProfileChange::Gone) {
        ShowGone(ssid, stored);
        return;
    }
    if (ShownRefused(result, stored))
        return;
    // The box entry of this very profile: entry i shows profile i.
    ShowStored(stored, result.index);
    ApplyProfile(Profiles(), ssid);
}

void CConfigPage::OnDblClkProfileList() {
    const int selected = SelectedProfile();
    if (selected < 0) {
        showError(kNoProfileSelected);
        return;
    }
    // A copy: the refresh may show a new table while the dialog is open.
    WirelessProfile profile = m_profiles[static_cast<std::size_t>(selected)];
    CNetworkPropertiesDlg dialog(&profile, false, m_pDialog);
    if (dialog.DoModal() != IDOK) {
        profile.WipeKeys();
        return;
    }
    const std::string ssid(profile.Ssid());
    StoredProfiles stored;
    const ProfileChangeResult result = StoreEditedProfile(profile, stored);
    profile.WipeKeys();
    if (result.change == ProfileChange::Gone) {
        ShowGone(ssid, stored);
        return;
    }
    ShowStored(stored, KeptBoxEntry(stored));
    if (result.change == ProfileChange::Stored &&
        (stored.table[static_cast<std::size_t>(result.index)].flags & kProfileDefault))
        ApplyProfile(Profiles(), ssid);
}

void CConfigPage::OnSelChangeProfileBox() {
    // Applies the choice; the default mark and the store stay as they are.
    if (m_pProfileBox && m_pProfileBox->currentIndex() >= 0)
        ApplyProfile(Profiles(), BoxCurrentSsid());
}

// ---- Tooltip ----------------------------------------------------------------------

void CConfigPage::OnTimer() {
    if (SurveyRunning() || m_bWaiting) {
        m_nTipIndex = -1;
        m_nTipTicks = kTipShownTicks;
    } else {
        if (m_nTipTicks < kTipShownTicks)
            ++m_nTipTicks;
        const int selected = SelectedNetwork();
        if (selected >= 0 && selected != m_nTipIndex) {
            ShowTip(selected);
            m_nTipTicks = 0;
            m_nTipIndex = selected;
        }
    }
    if (m_bTipShowing && m_nTipTicks >= kTipShownTicks)
        HideTip();
}

void CConfigPage::ShowTip(int index) {
    const SurveyNetwork& network = m_networks[static_cast<std::size_t>(index)];
    m_strTipText = QString::fromStdString(SurveyTooltipText(network));
    m_bTipShowing = true;
    if (!m_pNetworkList || !m_pNetworkList->isVisible())
        return; // shown when the mouse comes over the list
    QWidget* viewport = m_pNetworkList->viewport();
    QPoint at = QCursor::pos();
    if (!viewport->rect().contains(viewport->mapFromGlobal(at))) {
        // Beside the chosen row when the mouse is elsewhere (a key chose it).
        const QRect row = m_pNetworkList->visualItemRect(m_pNetworkList->topLevelItem(index));
        at = viewport->mapToGlobal(row.bottomLeft());
    }
    QToolTip::showText(at, m_strTipText, nullptr, {}, kTipDisplayMs);
}

void CConfigPage::HideTip() {
    m_bTipShowing = false;
    QToolTip::hideText();
}
