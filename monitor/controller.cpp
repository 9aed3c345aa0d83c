// The authentication controller: each poll rediscovers the adapters and,
// when their number changes, opens new ones into the view's ten slots (with a
// supplicant before Windows XP, kept open on XP and later) and winds down
// those that have gone; at the end it winds every slot down.
#include "monitor/controller.h"

#include "adapter/discovery.h"
#include "adapter/packet_driver.h"
#include "monitor/orv_wake_view.h"
#include "platform/registry.h"
#include "supplicant/supplicant.h"

#include <QCoreApplication>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

std::atomic<LONG> g_nActiveSlots{0};
std::atomic<bool> g_bExiting{false};
int g_nPrevAdapterCount = 0;

namespace {

constexpr const char* kNetworkName = "OV_Carrie";
constexpr int kOpenAttempts = 20;
constexpr int kOpenRetryMs = 1000;
constexpr int kWindDownRounds = 30;
constexpr int kWindDownRoundMs = 100;

bool g_bInPoll = false;
std::unique_ptr<CAdapterList> g_pAdapterList;

// The end step of both workers: the last one out, at the end of the program,
// unloads the packet driver.
void EndStep() {
    if (g_nActiveSlots.fetch_sub(1) == 1 && g_bExiting.exchange(false))
        UnloadPacketDriver();
}

void CopyTruncated(char* field, std::size_t fieldSize, const char* text, std::size_t textSize) {
    const std::size_t length = std::min(strnlen(text, textSize), fieldSize - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// Creates and opens an adapter object once; null when it did not open.
CNdisAdaper* TryOpen(const ADAPTER_RECORD& record) {
    CNdisAdaper* adapter = OpenAdapter(record);
    if (adapter && adapter->m_hDevice != INVALID_HANDLE_VALUE)
        return adapter;
    CloseAdapter(adapter);
    return nullptr;
}

bool SameKey(const char* a, const char* b, std::size_t size) {
    return std::strncmp(a, b, size) == 0;
}

} // namespace

SupplicantSettings ReadSupplicantSettings() {
    SupplicantSettings settings;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key) != ERROR_SUCCESS)
        return settings;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, "EapType", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
        settings.eapType = static_cast<int>(value);
    char path[300];
    size = sizeof path;
    if (RegQueryValueExA(key, "EapConfigFile", nullptr, nullptr, reinterpret_cast<BYTE*>(path),
                         &size) == ERROR_SUCCESS &&
        strnlen(path, size) > 0 && strnlen(path, size) < sizeof path) {
        // A context keeps the path for its life: the texts live as long as the process.
        static std::mutex mutex;
        static std::deque<std::string> paths;
        std::lock_guard lock(mutex);
        settings.configFile = paths.emplace_back(path, strnlen(path, size)).c_str();
    }
    RegCloseKey(key);
    return settings;
}

void SlotStopThread(ADAPTER_SLOT* copy) {
    auto* supplicant = static_cast<CSupplicant*>(copy->pControl);
    supplicant->cleanup_eapol();
    delete supplicant;
    CloseAdapter(copy->pAdapter);
    delete copy;
    EndStep();
}

void SlotKeepThread(std::atomic<LONG>* stopFlag, CNdisAdaper* adapter) {
    while (stopFlag->load() == 0)
        Sleep(kOpenRetryMs);
    delete stopFlag;
    CloseAdapter(adapter);
    EndStep();
}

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
    if (CNdisAdaper* adapter = TryOpen(record)) {
        FillSlot(slot, record, adapter);
        return;
    }
    // The further attempts, a second apart, run from a timer, so that an
    // adapter that does not open never holds up the tray.
    m_PendingOpens.push_back({record, slot, 1});
    if (!m_openTimer.isActive())
        m_openTimer.start(kOpenRetryMs);
}

void COrvWakeView::ContinuePendingOpens() {
    for (auto pending = m_PendingOpens.begin(); pending != m_PendingOpens.end();) {
        if (CNdisAdaper* adapter = TryOpen(pending->record)) {
            const PendingOpen opened = *pending;
            pending = m_PendingOpens.erase(pending);
            FillSlot(opened.slot, opened.record, adapter);
        } else if (++pending->attempts >= kOpenAttempts) {
            pending = m_PendingOpens.erase(pending); // given up until a later count change
        } else {
            ++pending;
        }
    }
    if (m_PendingOpens.empty())
        m_openTimer.stop();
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
        slot.pControl = supplicant;
        const SupplicantSettings settings = ReadSupplicantSettings();
        supplicant->init_eapol(kNetworkName, settings.configFile, settings.eapType);
    } else {
        auto* stopFlag = new std::atomic<LONG>(0);
        slot.pControl = stopFlag;
        std::thread(SlotKeepThread, stopFlag, adapter).detach();
    }
    ++g_nActiveSlots;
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
}

void COrvWakeView::WindDownSlots() {
    if (m_bWoundDown)
        return;
    m_bWoundDown = true;
    m_openTimer.stop();
    m_PendingOpens.clear();
    g_bExiting = true;
    int started = 0;
    for (ADAPTER_SLOT& slot : m_Slot) {
        if (!slot.pAdapter)
            continue;
        ReleaseSlot(slot);
        ++started;
    }
    if (started == 0) {
        g_bExiting = false;
        UnloadPacketDriver();
        return;
    }
    // At most 3 s, handling what arrives meanwhile (a supplicant's dialog closing).
    for (int round = 0; round < kWindDownRounds && g_bExiting; ++round) {
        QCoreApplication::processEvents();
        Sleep(kWindDownRoundMs);
    }
}
