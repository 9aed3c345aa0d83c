// The authentication controller's workers and settings: the threads that
// keep or stop a slot's adapter, the end step that unloads the packet
// driver, the supplicants' settings, the restart budget and the service's
// state (the view's side is orv_wake_view_slots.cpp).
#include "monitor/controller.h"

#include "adapter/packet_driver.h"
#include "monitor/adapter_slot.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/services.h"
#include "platform/foundation/suite_keys.h"
#include "supplicant/supplicant.h"

#include <mutex>
#include <set>
#include <string>
#include <thread>

std::atomic<LONG> g_nActiveSlots{0};
std::atomic<bool> g_bExiting{false};
int g_nPrevAdapterCount = 0;

namespace {

// Whoever unloads the packet driver at the end holds this: a second caller
// returns only once the driver is down, never while the first is still
// stopping it (the process may be ending right after).
std::mutex g_unloadMutex;

// The end step of both workers: the last one out, at the end of the program,
// unloads the packet driver. g_bExiting clears only once that is done: the
// view's wind-down waits for it, and the process ends after it.
void EndStep() {
    if (g_nActiveSlots.fetch_sub(1) == 1 && g_bExiting) {
        UnloadAtExit();
        g_bExiting = false;
    }
}

} // namespace

void UnloadAtExit() {
    std::lock_guard lock(g_unloadMutex);
    UnloadPacketDriver();
}

SupplicantSettings ReadSupplicantSettings() {
    SupplicantSettings settings;
    const orv::RegKey key = orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, orv::suite::kKey);
    if (const auto type = key.dword(orv::suite::kEapType))
        settings.eapType = static_cast<int>(*type);
    // A path of fewer than 300 characters, as it has always been read.
    constexpr std::size_t kPathBytes = 300;
    const auto value = key.value(orv::suite::kEapConfigFile);
    const std::string path =
        value && value->data.size() <= kPathBytes ? orv::textFromBytes(value->data) : "";
    if (!path.empty() && path.size() < kPathBytes) {
        // A context keeps the path for its life: each text is kept once, as
        // long as the process, so that starting a supplicant again adds nothing.
        static std::mutex mutex;
        static std::set<std::string> paths;
        std::lock_guard lock(mutex);
        settings.configFile = paths.insert(path).first->c_str();
    }
    return settings;
}

bool RestartBudget::take(Clock::time_point now) {
    while (!m_restarts.empty() && now - m_restarts.front() >= kServiceRestartWindow)
        m_restarts.pop_front();
    if (m_restarts.size() >= static_cast<std::size_t>(kServiceRestarts))
        return false;
    m_restarts.push_back(now);
    return true;
}

bool PacketServiceRunning() {
    const orv::ScopedService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return false;
    const orv::ScopedService service(OpenServiceA(manager.get(), "Lanvox", SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return service && QueryServiceStatus(service.get(), &status) &&
           status.dwCurrentState == SERVICE_RUNNING;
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

