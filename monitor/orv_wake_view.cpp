#include "monitor/orv_wake_view.h"

#include "adapter/discovery.h"
#include "adapter/ndis_adapter.h"
#include "adapter/os_version.h"
#include "adapter/packet_driver.h"
#include "monitor/eap_prompts.h"
#include "monitor/resource_ids.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/icon_loader.h"
#include "platform/gui/menu_builder.h"
#include "platform/win32/process.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/resources.h"
#include "platform/foundation/suite_keys.h"

#include <QMenu>

#include <cstdlib>
#include <cstring>

COrvWakeView* g_pView = nullptr;
bool g_bHideWhenAllDisabled = false;

namespace {

constexpr int kTimerId = 789;
constexpr int kTickMs = 500;
constexpr DWORD kSettingBytes = 300;
// The tip while the packet service is down for good (63 characters at most).
constexpr const char* kServiceDownTip =
    "Orventa 802.11b Wireless Adapter: Lanvox service not running";
// The tip while another user's session holds an adapter, which serves one
// session at a time.
constexpr const char* kInUseElsewhereTip =
    "Orventa 802.11b Wireless Adapter: in use by another session";

bool g_bFirstShow = true;
bool g_bInTimer = false;

// The picture of each animation step: the logo for ten ticks, then the antenna
// with none, one, two, three and three waves.
constexpr int s_nAnimFrame[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4};

// A text value of the suite's key, read as stored (it may lack a terminator);
// empty when it is missing or does not fit kSettingBytes.
std::string ReadSuiteText(const char* name) {
    const auto value =
        orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, orv::suite::kKey).value(name);
    if (!value || value->data.size() > kSettingBytes)
        return {};
    return orv::textFromBytes(value->data);
}

// ShowIcon as atoi reads it: 0 when missing, 1 when the caller may not read it.
int ReadShowIconSetting() {
    // ShowIcon is the members' setting: a user outside the group may not
    // read it, and gets the icon a fresh install shows rather than no tray.
    // One open and one query, the value read as stored.
    const orv::RegKey key = orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, orv::suite::kKey);
    if (!key)
        return 0;
    BYTE data[kSettingBytes];
    DWORD size = sizeof data;
    const LONG status =
        RegQueryValueExA(key.get(), orv::suite::kShowIcon, nullptr, nullptr, data, &size);
    if (status == ERROR_ACCESS_DENIED)
        return 1;
    if (status != ERROR_SUCCESS)
        return 0; // missing, or longer than a setting can be
    return std::atoi(orv::textFromBytes(std::span<const BYTE>(data, size)).c_str());
}

bool IsXpOrLater(const OSVERSIONINFOA& version) {
    return version.dwMajorVersion > 5 ||
           (version.dwMajorVersion == 5 && version.dwMinorVersion > 0);
}

} // namespace

COrvWakeView::COrvWakeView(std::unique_ptr<TrayIcon> tray, QWidget* parent)
    : QWidget(parent), m_tray(std::move(tray)) {
    // The supplicants' dialogs and boxes, one at a time.
    installLinkMonitorPrompts();
    ReadOsVersion();
    // The icon set follows the version numbers alone, whatever the platform.
    const UINT* icons = IsXpOrLater(g_OsVersion) ? kXpStateIcons : kClassicStateIcons;
    for (int i = 0; i < 5; ++i)
        m_hStateIcon[i] = orv::loadIcon(icons[i]);
    m_bRunSupplicant = !(IsNtPlatform() && IsXpOrLater(g_OsVersion));

    char text[64];
    g_bHideWhenAllDisabled =
        LoadStringA(AfxGetResourceHandle(), IDS_HIDE_WHEN_ALL_DISABLED, text, sizeof text) > 0 &&
        std::atoi(text) == 1;
    // The shell keeps 63 characters of a tip.
    LoadStringA(AfxGetResourceHandle(), IDS_TRAY_TIP, text, sizeof text);
    m_strTip = QString::fromUtf8(text);

    m_timer.setInterval(kTickMs);
    m_timer.setObjectName(QString::number(kTimerId));
    connect(&m_timer, &QTimer::timeout, this, &COrvWakeView::OnTimer);
    connect(&m_openTimer, &QTimer::timeout, this, &COrvWakeView::ContinuePendingOpens);
    m_tray->onDoubleClick = [this] { OnTrayDoubleClick(); };
    // Menu 139, made once and given to the icon: every tray, XEmbed or
    // StatusNotifierItem, shows the same items. Queued, so that a command
    // (About's modal box, Close removing the icon) never runs inside the
    // menu's own event or the host's D-Bus call.
    m_pTrayMenu = orv::loadSubMenu(IDR_TRAY_MENU, 0);
    if (m_pTrayMenu) {
        connect(m_pTrayMenu.get(), &QMenu::triggered, this,
                [this](QAction* chosen) { OnCommand(orv::commandId(chosen)); },
                Qt::QueuedConnection);
        m_tray->setMenu(m_pTrayMenu.get());
    }
}

COrvWakeView::~COrvWakeView() {
    // The slots' wind-down comes first (the frame starts it while it is still
    // whole); then the icon goes.
    m_timer.stop();
    WindDownSlots();
    if (m_bIconShown) {
        m_bIconShown = false;
        m_tray->remove();
    }
    m_tray->setMenu(nullptr);
    if (g_pView == this)
        g_pView = nullptr;
}

void COrvWakeView::OnShowWindow() {
    if (!g_bFirstShow)
        return;
    g_bFirstShow = false;
    LoadPacketDriver();
    m_timer.start();
}

int COrvWakeView::ReadShowIcon() {
    // Read again only when the machine hive may have changed (a commit by any
    // program), as its watch tells: at rest a tick looks at the watch alone.
    if (m_hiveWatch.changed())
        m_nShowIcon = ReadShowIconSetting();
    return m_nShowIcon;
}

void COrvWakeView::OnTimer() {
    if (g_bInTimer)
        return;
    g_bInTimer = true;

    const int showIcon = ReadShowIcon();
    WatchPacketService();
    WatchEndedHandles();
    WatchAdaptersInUseElsewhere();
    // After a device change the countdown is 22: polls at 22, 19, ..., 1.
    if (m_nPollCountdown > 0) {
        if (m_nPollCountdown % 3 == 1) {
            PollAdapters();
            g_pView = this;
        }
        --m_nPollCountdown;
    }

    const int adapters = m_nAdapterCount;
    const int disabled = m_nDisabledCount;
    if (showIcon == 0 || adapters == 0 || (adapters == disabled && g_bHideWhenAllDisabled)) {
        CloseIcon();
    } else if (showIcon == 1) {
        const bool connected = IsFirstSlotConnected();
        const QIcon& icon = adapters == disabled || !connected
                                ? m_hStateIcon[0]
                                : m_hStateIcon[s_nAnimFrame[m_nAnimStep]];
        if (m_bIconShown)
            m_tray->modify(icon, TipText());
        else
            m_tray->add(icon, TipText());
        m_bIconShown = true;
        m_nAnimStep = (m_nAnimStep + 1) % 15;
    }
    // Any other setting freezes an icon that is shown and adds none.

    g_bInTimer = false;
}

QString COrvWakeView::TipText() const {
    if (PacketServiceGivenUp())
        return QString::fromUtf8(kServiceDownTip);
    return InUseElsewhereCount() > 0 ? QString::fromUtf8(kInUseElsewhereTip) : m_strTip;
}

void COrvWakeView::CloseIcon() {
    if (!m_bIconShown)
        return;
    m_bIconShown = false;
    m_tray->remove();
}

bool COrvWakeView::IsFirstSlotConnected() {
    for (ADAPTER_SLOT& slot : m_Slot) {
        if (!slot.pAdapter)
            continue;
        // A handle that ended reads as zeros, which would say "connected".
        if (slot.pAdapter->IsHandleEnded())
            return false;
        OidRequest request;
        AdapterRequest(slot.pAdapter, false, OID_GEN_MEDIA_CONNECT_STATUS, &request, 100);
        ULONG state;
        std::memcpy(&state, request.Data, sizeof state);
        return state == 0; // NdisMediaStateConnected
    }
    return false;
}

void COrvWakeView::LaunchConfiguration() const {
    const std::string commandLine = ReadSuiteText(orv::suite::kUtilityCommand);
    WinExec(commandLine.c_str(), SW_SHOWNORMAL);
}

void COrvWakeView::OnTrayDoubleClick() {
    LaunchConfiguration();
}

void COrvWakeView::OnCommand(UINT id) {
    switch (id) {
    case ID_TRAY_CLOSE: {
        // The single character 0, without a terminator.
        const BYTE hidden[] = {'0'};
        orv::RegKey::open(HKEY_LOCAL_MACHINE, orv::suite::kKey, KEY_SET_VALUE)
            .setValue(orv::suite::kShowIcon, REG_SZ, hidden);
        OnTimer();
        break;
    }
    case ID_TRAY_ABOUT:
        ShowAboutBox(this);
        break;
    case ID_TRAY_CONFIG:
        LaunchConfiguration();
        break;
    default:
        break;
    }
}

void ShowAboutBox(QWidget* parent) {
    if (auto about = orv::loadDialog(IDD_ABOUTBOX, parent))
        about->exec();
}
