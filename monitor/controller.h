// The authentication controller's shared state: what its worker threads and
// the user interface thread both see.
#pragma once

#include "platform/win_types.h"

#include <atomic>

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
