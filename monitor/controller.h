// The authentication controller's shared state: what its worker threads and
// the user interface thread both see.
#pragma once

#include "platform/win32/win_types.h"

#include <atomic>
#include <chrono>
#include <deque>

struct ADAPTER_SLOT;
class CNdisAdaper;

// Slots started and not yet wound down by their worker.
extern std::atomic<LONG> g_nActiveSlots;
// Set by the view's destruction; cleared by whoever unloads the packet driver.
extern std::atomic<bool> g_bExiting;
// Started adapters found by the previous poll.
extern int g_nPrevAdapterCount;

// Stops the supplicant of a slot (a heap copy the thread owns and frees),
// closes its adapter, then takes the end step.
void SlotStopThread(ADAPTER_SLOT* copy);
// Keeps an adapter open until its stop flag turns non-zero (looked at once a
// second), then frees the flag, closes the adapter and takes the end step.
void SlotKeepThread(std::atomic<LONG>* stopFlag, CNdisAdaper* adapter);

// The EAP method the supplicants start with, and their configuration file:
// REG_DWORD "EapType" (4, EAP-MD5, when missing) and REG_SZ "EapConfigFile"
// (none when missing) under HKLM\Software\OrvWake.
struct SupplicantSettings {
    int eapType = 4;
    const char* configFile = nullptr; // lives as long as the process
};
SupplicantSettings ReadSupplicantSettings();

// The packet service may die under the monitor (it is a process here, not a
// kernel driver): the monitor starts it again at most this often, so that a
// service that dies at once is not started over and over.
inline constexpr int kServiceRestarts = 5;
inline constexpr std::chrono::seconds kServiceRestartWindow{60};

// The monitor's recent restarts of the packet service.
class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;
    // Whether one more restart fits in the window ending at `now`; one that
    // fits is counted.
    bool take(Clock::time_point now);

private:
    std::deque<Clock::time_point> m_restarts;
};

// Whether the packet driver service "Lanvox" runs, as the service control sees it.
bool PacketServiceRunning();
