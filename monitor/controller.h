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

// An adapter that did not open is tried again this often; a slot kept open
// looks at its stop flag as often.
inline constexpr int kOpenRetryMs = 1000;

// Unloads the packet driver at the end of the program; a second caller
// returns only once it is down.
void UnloadAtExit();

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

// The packet service's loss as the view sees it: lost from a loss until an
// adapter opens again; given up once the restarts ran out, until the service
// answers again (the tip says so meanwhile).
class ServiceLoss {
public:
    bool lost() const { return m_lost; }
    bool givenUp() const { return m_givenUp; }
    // The service went away.
    void setLost() { m_lost = true; }
    // An adapter opened again: the service is back.
    void setBack() {
        m_lost = false;
        m_givenUp = false;
    }
    // Whether one more restart fits the budget at `now`; one that fits is counted.
    bool takeRestart(RestartBudget::Clock::time_point now) { return m_restarts.take(now); }
    // The restarts ran out; true when they had not already.
    bool giveUp() {
        const bool first = !m_givenUp;
        m_givenUp = true;
        m_givenUpTicks = 0;
        return first;
    }
    // A tick while given up: whether it is one to look whether the service is
    // back (every fourth tick, 2 s).
    bool probeDue() { return m_givenUp && ++m_givenUpTicks % kProbeTicks == 0; }
    // Started again by someone else: no longer given up.
    void setAnswering() { m_givenUp = false; }

private:
    static constexpr int kProbeTicks = 4;
    RestartBudget m_restarts;
    bool m_lost = false;
    bool m_givenUp = false;
    int m_givenUpTicks = 0;
};

// Whether the packet driver service "Lanvox" runs, as the service control sees it.
bool PacketServiceRunning();
