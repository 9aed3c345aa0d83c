#include "adapter/packet_driver.h"

#include "platform/lanvox/device_io.h"
#include "platform/win32/services.h"
#include "platform/win32/winver.h"

#include <cstring>
#include <string_view>

CPacketDriverMgr* g_pDriverMgr = nullptr;
CPacketDriver* g_pPacketDriver = nullptr;
std::atomic<bool> g_bDriverLoaded{false};

namespace {

// The text of a fixed field up to its terminator, looking at most `limit` far.
std::string_view Bounded(const char* field, std::size_t limit) {
    // The record fields are fixed arrays, so the scan stops at the limit if no terminator turns
    // up.
    return {field, strnlen(field, limit)};
}

} // namespace

// --- Loaders ----------------------------------------------------------------------------------

CPacketDriverNT::CPacketDriverNT() {
    m_strService = "Lanvox";
    m_strFile = "Lanvox.sys";
}

int CPacketDriverNT::Load() {
    orv::ScopedService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return 0;
    orv::ScopedService service(
        OpenServiceA(manager.get(), m_strService.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service)
        return 0;
    StartServiceA(service.get(), 0, nullptr); // already running is fine
    Sleep(100);
    return 1;
}

int CPacketDriverNT::Unload() {
    orv::ScopedService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return 0;
    orv::ScopedService service(OpenServiceA(manager.get(), m_strService.c_str(), SERVICE_STOP));
    if (!service)
        return 0;
    SERVICE_STATUS status;
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    return 1;
}

CPacketDriver9x::CPacketDriver9x() {
    m_strFile = "Lanvox9x.VXD";
}

HANDLE CPacketDriver9x::OpenDevice() const {
    const std::string path = "\\\\.\\" + m_strFile;
    // Sharing is required because the loader and each adapter hold handles on the same driver at
    // once. The delete-on-close flag belongs to the way Windows 9x unloads a driver with its last
    // handle.
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

int CPacketDriver9x::Open() {
    // The new handle first: the driver never sees its handles drop to none.
    const HANDLE device = OpenDevice();
    // The earlier handle is closed even when the new open failed, and the member then holds
    // INVALID_HANDLE_VALUE.
    if (const HANDLE earlier = m_hDevice.exchange(device); earlier != INVALID_HANDLE_VALUE)
        CloseHandle(earlier);
    return device != INVALID_HANDLE_VALUE;
}

// A repeated call finds the invalid value and does nothing, so Shutdown can call this and the
// destructor can call it again.
int CPacketDriver9x::Unload() {
    if (const HANDLE device = m_hDevice.exchange(INVALID_HANDLE_VALUE);
        device != INVALID_HANDLE_VALUE)
        CloseHandle(device);
    return 1;
}

// --- The manager ----------------------------------------------------------------------------

int CPacketDriverMgr::Init() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // The result is not tested: a failed call leaves the major version at 0, which counts as
    // unsupported. Windows 98, version 4.10, gets the 9x loader, and Windows XP, version 5.1, the
    // NT one.
    GetVersionExA(&version);
    // The build follows the major version alone, whatever the platform.
    if (version.dwMajorVersion < 4) {
        m_nOsKind = kOsUnsupported;
    } else if (version.dwMajorVersion == 4) {
        m_nOsKind = kOs9x;
        g_pPacketDriver = new CPacketDriver9x;
    } else {
        m_nOsKind = kOsNT;
        g_pPacketDriver = new CPacketDriverNT;
    }
    // Null on an unsupported Windows. The loader's result is dropped, so Init returns 1 even if
    // the driver did not load.
    if (g_pPacketDriver)
        g_pPacketDriver->Load();
    return 1;
}

void CPacketDriverMgr::Shutdown() {
    if (!g_pPacketDriver)
        return;
    // Unloading has to come first, since the NT loader has no destructor that would stop its
    // service.
    g_pPacketDriver->Unload();
    delete g_pPacketDriver;
    g_pPacketDriver = nullptr;
}

CNdisAdaper* CPacketDriverMgr::CreateAdapter(const char* deviceName) {
    switch (m_nOsKind) {
    case kOsNT:
        // The caller owns the new object and releases it through CloseAdapter.
        return new CNdisAdaperNT(deviceName);
    case kOs9x:
        return new CNdisAdaper9x(deviceName);
    default:
        return nullptr;
    }
}

void LoadPacketDriver() {
    // The exchange makes the first caller do the work; later calls return at once until
    // UnloadPacketDriver clears the flag.
    if (g_bDriverLoaded.exchange(true))
        return;
    g_pDriverMgr = new CPacketDriverMgr;
    g_pDriverMgr->Init();
    EnableWirelessService();
}

void UnloadPacketDriver() {
    if (!g_bDriverLoaded.exchange(false))
        return;
    if (g_pDriverMgr) {
        // The manager has no destructor that unloads the driver, so deleting it without Shutdown
        // would leave the loader behind.
        g_pDriverMgr->Shutdown();
        delete g_pDriverMgr;
        g_pDriverMgr = nullptr;
    }
}

// --- Adapters ---------------------------------------------------------------------------------

std::string AdapterDeviceName(const ADAPTER_RECORD& record, int osKind) {
    constexpr std::size_t kSearchLimit = 300;
    if (osKind == kOsNT) {
        // From the first brace after the export's first character: the GUID.
        const std::string_view exported = Bounded(record.szExport, kSearchLimit);
        // For "\Device\{GUID}" the brace is at index 8, giving "\Device\Lanvox_{GUID}". Without a
        // brace only the bare prefix is returned, which names no adapter.
        const auto brace = exported.find('{', 1);
        const std::string_view guid =
            brace == std::string_view::npos ? std::string_view() : exported.substr(brace);
        return "\\Device\\Lanvox_" + std::string(guid);
    }
    // The instance number after the driver key's first backslash.
    const std::string_view key = Bounded(record.szDriverKey, kSearchLimit);
    const auto slash = key.find('\\');
    // "{4D36E972-...}\0001" gives "0001", the form that the 9x bind control takes. A key without a
    // backslash gives an empty name.
    return slash == std::string_view::npos ? std::string() : std::string(key.substr(slash + 1));
}

CNdisAdaper* OpenAdapter(const ADAPTER_RECORD& record) {
    if (!g_pDriverMgr || (g_pDriverMgr->m_nOsKind != kOsNT && g_pDriverMgr->m_nOsKind != kOs9x))
        return nullptr;
    // The temporary name lives until the end of this statement, which is enough because the
    // adapter's constructor copies it.
    CNdisAdaper* adapter =
        g_pDriverMgr->CreateAdapter(AdapterDeviceName(record, g_pDriverMgr->m_nOsKind).c_str());
    // A failed open does not destroy the object; it is returned all the same and must still go to
    // CloseAdapter.
    if (adapter)
        adapter->Open();
    return adapter;
}

void CloseAdapter(CNdisAdaper* adapter) {
    if (!adapter)
        return;
    // Deleting alone would leak the handle, because the adapter destructors do not close it.
    adapter->Close();
    delete adapter;
}

// --- The Windows wireless service -------------------------------------------------------------

void EnableWirelessService() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return;
    orv::ScopedService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return;
    orv::ScopedService service(OpenServiceA(manager.get(), "WZCSVC", SERVICE_ALL_ACCESS));
    if (!service)
        return;
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING)
        return;
    // Start automatically from now on; every other setting passes back as it was.
    alignas(QUERY_SERVICE_CONFIGA) BYTE buffer[1000];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
    DWORD needed = 0;
    if (QueryServiceConfigA(service.get(), config, sizeof buffer, &needed))
        ChangeServiceConfigA(service.get(), config->dwServiceType, SERVICE_AUTO_START,
                             config->dwErrorControl, config->lpBinaryPathName,
                             config->lpLoadOrderGroup, &config->dwTagId, config->lpDependencies,
                             config->lpServiceStartName, nullptr, config->lpDisplayName);
    StartServiceA(service.get(), 0, nullptr);
}
