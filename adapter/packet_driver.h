// Loading the packet driver in the build that fits the running Windows,
// creating and opening adapter objects on it, and making sure that the
// Windows wireless service runs on the NT family.
#pragma once

#include "adapter/discovery.h"
#include "adapter/ndis_adapter.h"

#include <atomic>
#include <string>

// The loader of one driver build.
class CPacketDriver {
public:
    virtual ~CPacketDriver() = default;
    virtual int Load() = 0;
    virtual int Open() = 0;
    virtual int Unload() = 0;

    // The 9x build's start-up handle, which keeps the driver loaded for the run.
    std::atomic<HANDLE> m_hDevice{INVALID_HANDLE_VALUE};
    std::string m_strService;
    std::string m_strFile;
};

// The kernel driver service "Lanvox" of Windows 2000/XP.
class CPacketDriverNT : public CPacketDriver {
public:
    CPacketDriverNT();
    int Load() override;
    int Open() override { return 1; }
    int Unload() override;
};

// The virtual device driver "Lanvox9x.VXD" of Windows 98/Me: opening it loads
// it, and closing its last handle unloads it. The loader holds the start-up
// handle from Load to Unload; each adapter object has a handle of its own
// (OpenDevice) and closes it itself, so that closing one adapter never closes
// another's handle.
class CPacketDriver9x : public CPacketDriver {
public:
    CPacketDriver9x();
    ~CPacketDriver9x() override { Unload(); }
    int Load() override { return Open(); }
    // Opens the start-up handle; one opened before is closed once the new one
    // is open (a second Load loads the driver anew after it went away).
    int Open() override;
    // Closes the start-up handle: once, whichever thread comes first.
    int Unload() override;
    // A new handle on the driver, loading it if need be; the caller closes it.
    // INVALID_HANDLE_VALUE when the driver cannot be had.
    HANDLE OpenDevice() const;
};

class CPacketDriverMgr {
public:
    virtual ~CPacketDriverMgr() = default;

    int Init();
    void Shutdown();
    // Created, not opened; null for an unsupported Windows.
    CNdisAdaper* CreateAdapter(const char* deviceName);

    int m_nOsKind = 0; // 1 unsupported, 2 the 9x build, 3 the NT build
};

inline constexpr int kOsUnsupported = 1;
inline constexpr int kOs9x = 2;
inline constexpr int kOsNT = 3;

extern CPacketDriverMgr* g_pDriverMgr;
extern CPacketDriver* g_pPacketDriver;
extern std::atomic<bool> g_bDriverLoaded; // loaded on the UI thread, unloaded by the last worker

void LoadPacketDriver();
void UnloadPacketDriver();

// The device name of an adapter for the running build: "\Device\Lanvox_{GUID}"
// from the Linkage export (NT), the instance number from the driver key (9x).
std::string AdapterDeviceName(const ADAPTER_RECORD& record, int osKind);

// Creates and opens the adapter object; the caller tests its device handle.
// Null (nothing created) for an unsupported Windows.
CNdisAdaper* OpenAdapter(const ADAPTER_RECORD& record);
void CloseAdapter(CNdisAdaper* adapter);

// NT family: sets WZCSVC to start automatically and starts it when it is
// installed and not running.
void EnableWirelessService();
