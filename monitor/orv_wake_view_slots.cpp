// The view's side of the authentication controller: each poll rediscovers
// the adapters and, when their number changes, opens new ones into the view's
// ten slots (with a supplicant before Windows XP, kept open on XP and later)
// and winds down those that have gone; the packet service's loss and ended
// handles are watched each tick; at the end every slot is wound down.
#include "monitor/orv_wake_view.h"

#include "adapter/discovery.h"
#include "adapter/packet_driver.h"
#include "monitor/controller.h"
#include "platform/gui/message_box.h"
#include "platform/win32/debug_log.h"
#include "platform/win32/last_error.h"
#include "platform/foundation/suite_keys.h"
#include "supplicant/supplicant.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kNetworkName = "OV_Carrie";
constexpr int kOpenAttempts = 20;
constexpr int kWindDownRounds = 30;
constexpr int kWindDownRoundMs = 100;

bool g_bInPoll = false;
std::unique_ptr<CAdapterList> g_pAdapterList;

void CopyTruncated(char* field, std::size_t fieldSize, const char* text, std::size_t textSize) {
    const std::size_t length = std::min(strnlen(text, textSize), fieldSize - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// A user the packet service does not serve (outside the group that may use
// the adapter) is told once per run why the adapter stays unused, rather
// than finding a tray that never authenticates. The box comes after the
// caller's step, from the event loop.
void SayAccessRefused() {
    static bool s_told = false;
    if (s_told)
        return;
    s_told = true;
    const passwd* entry = ::getpwuid(::geteuid());
    const std::string user = entry && entry->pw_name ? entry->pw_name : "<user>";
    const std::string text =
        "The wireless adapter cannot be used by this user: the packet driver refused access "
        "(access is denied), so no authentication runs here.\n\nMembers of the group \"" +
        std::string(orv::suite::kMemberGroup) +
        "\" may use the adapter. An administrator can give you the right with\n\n    sudo usermod "
        "-aG " + orv::suite::kMemberGroup + " " + user + "\n\nwhich takes effect at your next login.";
    std::fprintf(stderr, "QZ-Wake: %s\n", text.c_str());
    QTimer::singleShot(0, [text] {
        MessageBoxA(nullptr, text.c_str(), "Wireless configuration", MB_OK | MB_ICONWARNING);
    });
}

// Creates and opens an adapter object once; null when it did not open, with
// `inUse` set when the packet driver serves another user's session on it.
CNdisAdaper* TryOpen(const ADAPTER_RECORD& record, bool* inUse = nullptr) {
    CNdisAdaper* adapter = OpenAdapter(record);
    if (adapter && adapter->m_hDevice != INVALID_HANDLE_VALUE)
        return adapter;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED)
        SayAccessRefused();
    if (inUse)
        *inUse = error == static_cast<DWORD>(ERROR_SHARING_VIOLATION);
    CloseAdapter(adapter);
    return nullptr;
}

std::string DriverKeyOf(const ADAPTER_RECORD& record) {
    return std::string(record.szDriverKey, strnlen(record.szDriverKey, sizeof record.szDriverKey));
}

bool SameKey(const char* a, const char* b, std::size_t size) {
    return std::strncmp(a, b, size) == 0;
}

// How the user knows an adapter in the prompts of its supplicant: its
// description, and, as Windows numbers devices of one description, " #2",
// " #3"... after it while a served adapter already goes by that name.
std::string AdapterName(const ADAPTER_RECORD& record, const ADAPTER_SLOT* served) {
    const std::string description(record.szDriverDesc,
                                  strnlen(record.szDriverDesc, sizeof record.szDriverDesc));
    auto taken = [served](const std::string& name) {
        for (int i = 0; i < kAdapterSlots; ++i)
            if (const auto* other = static_cast<const CSupplicant*>(served[i].pControl);
                other && other->eapEntity.adapterName == name)
                return true;
        return false;
    };
    std::string name = description;
    for (int number = 2; taken(name); ++number)
        name = description + " #" + std::to_string(number);
    return name;
}

} // namespace

void COrvWakeView::PollAdapters() {
    m_nAdapterCount = CountAdapters(&m_nDisabledCount);
    if (!g_pAdapterList)
        g_pAdapterList = std::make_unique<CAdapterList>();
    if (g_bInPoll)
        return;
    g_bInPoll = true;
    const int count = g_pAdapterList->Enumerate();
    if (count > g_nPrevAdapterCount) {
        for (int i = 0; i < count; ++i)
            ServeAdapter(g_pAdapterList->m_Records[i]);
    } else if (count < g_nPrevAdapterCount) {
        ReleaseGoneAdapters(g_pAdapterList->m_Records, count);
    }
    g_nPrevAdapterCount = count;
    g_bInPoll = false;
}

bool COrvWakeView::IsServed(const char* driverKey) const {
    for (const ADAPTER_SLOT& slot : m_Slot)
        if (slot.pControl && SameKey(slot.szDriverKey, driverKey, sizeof slot.szDriverKey))
            return true;
    for (const PendingOpen& pending : m_PendingOpens)
        if (SameKey(pending.record.szDriverKey, driverKey, sizeof pending.record.szDriverKey))
            return true;
    for (const ADAPTER_RECORD& inUse : m_InUseElsewhere)
        if (SameKey(inUse.szDriverKey, driverKey, sizeof inUse.szDriverKey))
            return true;
    return false;
}

int COrvWakeView::FreeSlot() const {
    for (int i = 0; i < kAdapterSlots; ++i) {
        if (m_Slot[i].pControl)
            continue;
        bool reserved = false;
        for (const PendingOpen& pending : m_PendingOpens)
            reserved = reserved || pending.slot == i;
        if (!reserved)
            return i;
    }
    return -1;
}

void COrvWakeView::ServeAdapter(const ADAPTER_RECORD& record) {
    if (IsServed(record.szDriverKey))
        return;
    const int slot = FreeSlot();
    if (slot < 0)
        return; // at most ten adapters are served
    bool inUse = false;
    if (CNdisAdaper* adapter = TryOpen(record, &inUse)) {
        FillSlot(slot, record, adapter);
        return;
    }
    if (inUse)
        return NoteInUseElsewhere(record);
    // The further attempts, a second apart, run from a timer, so that an
    // adapter that does not open never holds up the tray.
    m_PendingOpens.push_back({record, slot, 1});
    if (!m_openTimer.isActive())
        m_openTimer.start(kOpenRetryMs);
}

void COrvWakeView::ContinuePendingOpens() {
    // After a loss, an attempt while the service is down starts it first.
    if (m_serviceLoss.lost() && !PacketServiceRunning() && !RestartPacketService())
        return;
    for (auto pending = m_PendingOpens.begin(); pending != m_PendingOpens.end();) {
        bool inUse = false;
        if (CNdisAdaper* adapter = TryOpen(pending->record, &inUse)) {
            const PendingOpen opened = *pending;
            pending = m_PendingOpens.erase(pending);
            FillSlot(opened.slot, opened.record, adapter);
        } else if (inUse) {
            const ADAPTER_RECORD record = pending->record;
            pending = m_PendingOpens.erase(pending);
            NoteInUseElsewhere(record);
        } else if (++pending->attempts >= kOpenAttempts) {
            pending = m_PendingOpens.erase(pending); // given up until a later count change
        } else {
            ++pending;
        }
    }
    if (m_PendingOpens.empty())
        m_openTimer.stop();
}

void COrvWakeView::NoteInUseElsewhere(const ADAPTER_RECORD& record) {
    // No supplicant and no dialog here: the adapter's exchange is another
    // session's. The tip says so until the tick's look finds it free.
    m_InUseElsewhere.push_back(record);
    m_nInUseTicks = 0;
    std::fprintf(stderr,
                 "QZ-Wake: adapter %s is in use by another session: it is served here once that "
                 "session has closed it\n",
                 DriverKeyOf(record).c_str());
}

void COrvWakeView::WatchAdaptersInUseElsewhere() {
    if (m_bWoundDown || m_InUseElsewhere.empty() || ++m_nInUseTicks % kInUseLookTicks != 0)
        return;
    std::vector<ADAPTER_RECORD> failedOtherwise;
    for (auto waiting = m_InUseElsewhere.begin(); waiting != m_InUseElsewhere.end();) {
        const int slot = FreeSlot();
        bool inUse = false;
        CNdisAdaper* adapter = slot < 0 ? nullptr : TryOpen(*waiting, &inUse);
        if (!adapter && (slot < 0 || inUse)) {
            ++waiting;
            continue;
        }
        const ADAPTER_RECORD record = *waiting;
        waiting = m_InUseElsewhere.erase(waiting);
        std::fprintf(stderr, "QZ-Wake: adapter %s is no longer in use by another session\n",
                     DriverKeyOf(record).c_str());
        if (adapter)
            FillSlot(slot, record, adapter);
        else
            failedOtherwise.push_back(record);
    }
    for (const ADAPTER_RECORD& record : failedOtherwise)
        ServeAdapter(record); // the usual attempts
}

void COrvWakeView::FillSlot(int index, const ADAPTER_RECORD& record, CNdisAdaper* adapter) {
    ADAPTER_SLOT& slot = m_Slot[index];
    CopyTruncated(slot.szDriverKey, sizeof slot.szDriverKey, record.szDriverKey,
                  sizeof record.szDriverKey);
    CopyTruncated(slot.szInstanceId, sizeof slot.szInstanceId, record.szInstanceId,
                  sizeof record.szInstanceId);
    slot.pAdapter = adapter;
    if (m_bRunSupplicant) {
        auto* supplicant = new CSupplicant(adapter);
        supplicant->eapEntity.adapterName = AdapterName(record, m_Slot);
        slot.pControl = supplicant;
        const SupplicantSettings settings = ReadSupplicantSettings();
        supplicant->init_eapol(kNetworkName, settings.configFile, settings.eapType);
    } else {
        auto* stopFlag = new std::atomic<LONG>(0);
        slot.pControl = stopFlag;
        std::thread(SlotKeepThread, stopFlag, adapter).detach();
    }
    ++g_nActiveSlots;
    // An adapter open again: the service is back.
    m_serviceLoss.setBack();
}

void COrvWakeView::ReleaseSlot(ADAPTER_SLOT& slot) {
    if (m_bRunSupplicant)
        std::thread(SlotStopThread, new ADAPTER_SLOT(slot)).detach();
    else
        static_cast<std::atomic<LONG>*>(slot.pControl)->store(1);
    // Free at once for the next poll; the worker winds the old adapter down.
    slot.pAdapter = nullptr;
    slot.pControl = nullptr;
    slot.szDriverKey[0] = '\0';
    slot.szInstanceId[0] = '\0';
}

void COrvWakeView::ReleaseGoneAdapters(const ADAPTER_RECORD* records, int count) {
    auto present = [&](const char* driverKey, std::size_t size) {
        for (int i = 0; i < count; ++i)
            if (SameKey(records[i].szDriverKey, driverKey, size))
                return true;
        return false;
    };
    for (ADAPTER_SLOT& slot : m_Slot)
        if (slot.pControl && !present(slot.szDriverKey, sizeof slot.szDriverKey))
            ReleaseSlot(slot);
    std::erase_if(m_PendingOpens, [&](const PendingOpen& pending) {
        return !present(pending.record.szDriverKey, sizeof pending.record.szDriverKey);
    });
    std::erase_if(m_InUseElsewhere, [&](const ADAPTER_RECORD& inUse) {
        return !present(inUse.szDriverKey, sizeof inUse.szDriverKey);
    });
}

void COrvWakeView::WatchPacketService() {
    if (m_bWoundDown)
        return;
    bool lost = false;
    for (ADAPTER_SLOT& slot : m_Slot) {
        if (slot.pControl && slot.pAdapter->IsServiceLost()) {
            ReleaseSlot(slot);
            lost = true;
        }
    }
    if (lost) {
        OutputDebugStringA("QZ-Wake: the packet service Lanvox went away; its adapters are "
                           "released and opened again\n");
        m_serviceLoss.setLost();
        m_PendingOpens.clear();
        m_openTimer.stop();
        // Already back (systemd, or a loss noticed late on one handle): no
        // restart of ours.
        if (PacketServiceRunning() || RestartPacketService())
            ServeAllAtNextPoll();
    } else if (m_serviceLoss.probeDue() && PacketServiceAnswers()) {
        // Started again by someone else (the administrator, systemd).
        OutputDebugStringA("QZ-Wake: the packet service Lanvox runs again\n");
        m_serviceLoss.setAnswering();
        ServeAllAtNextPoll();
    }
}

void COrvWakeView::WatchEndedHandles() {
    if (m_bWoundDown)
        return;
    for (ADAPTER_SLOT& slot : m_Slot) {
        // A lost service is the service watch's, at the next tick.
        if (!slot.pControl || !slot.pAdapter->IsHandleEnded() || slot.pAdapter->IsServiceLost())
            continue;
        const std::string driverKey(slot.szDriverKey,
                                    strnlen(slot.szDriverKey, sizeof slot.szDriverKey));
        ReleaseSlot(slot);
        const int count = g_pAdapterList ? g_pAdapterList->Enumerate() : 0;
        const ADAPTER_RECORD* found = nullptr;
        for (int i = 0; i < count && !found; ++i)
            if (SameKey(g_pAdapterList->m_Records[i].szDriverKey, driverKey.c_str(),
                        sizeof g_pAdapterList->m_Records[i].szDriverKey))
                found = &g_pAdapterList->m_Records[i];
        if (!found) {
            // Gone, as the poll would have found: the poll that finds it back serves it.
            g_nPrevAdapterCount = count;
            continue;
        }
        if (!m_reopenings[driverKey].take(RestartBudget::Clock::now())) {
            orv::debugf("QZ-Wake: the handle of adapter %s ended again after %d reopenings within "
                        "%lld s; it is served again at the next change of adapters\n",
                        driverKey.c_str(), kServiceRestarts,
                        static_cast<long long>(kServiceRestartWindow.count()));
            continue;
        }
        orv::debugf("QZ-Wake: the handle of adapter %s ended; it is released and opened again\n",
                    driverKey.c_str());
        ServeAdapter(*found);
    }
}

bool COrvWakeView::PacketServiceAnswers() {
    if (PacketServiceRunning())
        return true;
    // Run by systemd rather than the service control: on the NT build, where
    // opening starts nothing, an adapter that opens tells.
    if (!g_pDriverMgr || g_pDriverMgr->m_nOsKind != kOsNT || !g_pAdapterList ||
        g_pAdapterList->Enumerate() == 0)
        return false;
    bool inUse = false;
    CNdisAdaper* adapter = TryOpen(g_pAdapterList->m_Records[0], &inUse);
    const bool opened = adapter != nullptr;
    CloseAdapter(adapter);
    return opened || inUse; // refused as another session's: it answers
}

bool COrvWakeView::RestartPacketService() {
    if (m_serviceLoss.takeRestart(RestartBudget::Clock::now())) {
        // As the first show loads it: the NT family through the service
        // control, the 9x build by opening the driver anew.
        if (g_pPacketDriver)
            g_pPacketDriver->Load();
        return true;
    }
    if (m_serviceLoss.giveUp())
        orv::debugf("QZ-Wake: the packet service Lanvox stopped again after %d restarts within "
                    "%lld s; it is not started again until it runs\n",
                    kServiceRestarts, static_cast<long long>(kServiceRestartWindow.count()));
    m_PendingOpens.clear();
    m_openTimer.stop();
    g_nPrevAdapterCount = 0; // a device change still serves them anew
    return false;
}

void COrvWakeView::ServeAllAtNextPoll() {
    // As if every adapter had gone: the next poll finds them all new.
    g_nPrevAdapterCount = 0;
    m_nPollCountdown = std::max(m_nPollCountdown, 1);
}

void COrvWakeView::WindDownSlots() {
    if (m_bWoundDown)
        return;
    m_bWoundDown = true;
    m_openTimer.stop();
    m_PendingOpens.clear();
    m_InUseElsewhere.clear();
    g_bExiting = true;
    int started = 0;
    for (ADAPTER_SLOT& slot : m_Slot) {
        if (!slot.pAdapter)
            continue;
        ReleaseSlot(slot);
        ++started;
    }
    // Workers of slots released earlier (a loss of the packet service) may
    // still be winding their adapters down: the last of them unloads.
    if (started == 0 && g_nActiveSlots == 0) {
        UnloadAtExit();
        g_bExiting = false;
        return;
    }
    // At most 3 s, handling what arrives meanwhile (a supplicant's dialog closing).
    for (int round = 0; round < kWindDownRounds && g_bExiting; ++round) {
        QCoreApplication::processEvents();
        Sleep(kWindDownRoundMs);
    }
}
