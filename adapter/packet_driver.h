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

    HANDLE m_hDevice = INVALID_HANDLE_VALUE; // the 9x build's driver handle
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

// The virtual device driver "Lanvox9x.VXD" of Windows 98/Me, loaded by opening it.
class CPacketDriver9x : public CPacketDriver {
public:
    CPacketDriver9x();
    int Load() override { return Open(); }
    int Open() override;
    int Unload() override;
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
