#include "platform/lanvox/lanvox_on_demand.h"

#include "platform/win32/last_error.h"
#include "platform/win32/services.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace orv::lanvox {

namespace {

// How long an open keeps trying while another copy of the service is
// starting or ending; each try is short.
constexpr auto kLoadBound = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(20);

// One load at a time in this process: its threads wait for the one that starts the service.
std::mutex g_loading;

} // namespace

DWORD startUntilLastClose() {
    const orv::ScopedService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return GetLastError();
    const orv::ScopedService service(
        OpenServiceA(manager.get(), "Lanvox", SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service)
        return GetLastError();
    LPCSTR argv[] = {kUntilLastCloseArgument};
    return StartServiceA(service.get(), 1, argv) ? ERROR_SUCCESS : GetLastError();
}

std::shared_ptr<Device> openLoadingOnDemand(bool overlapped, DWORD& error) {
    // Nobody listening is the one answer that means "not loaded".
    auto device = Device::open(Build::Win9x, {}, overlapped, error);
    if (device || error != ERROR_FILE_NOT_FOUND)
        return device;
    std::lock_guard loading(g_loading);
    const auto deadline = std::chrono::steady_clock::now() + kLoadBound;
    for (;;) {
        device = Device::open(Build::Win9x, {}, overlapped, error);
        if (device || error != ERROR_FILE_NOT_FOUND)
            return device;
        const DWORD started = startUntilLastClose();
        if (started != ERROR_SUCCESS && started != ERROR_SERVICE_ALREADY_RUNNING) {
            error = ERROR_FILE_NOT_FOUND; // a driver that cannot be loaded is not there
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        // Running but not (or no longer) serving: a copy starting or ending.
        if (started != ERROR_SUCCESS)
            std::this_thread::sleep_for(kRetryPause);
    }
}

} // namespace orv::lanvox
