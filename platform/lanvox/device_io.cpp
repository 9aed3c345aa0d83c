// Device I/O on the packet driver's devices over the Lanvox service: each
// call becomes one request on the handle's connection (platform/lanvox/lanvox_device.h).
#include "platform/lanvox/device_io.h"

#include "platform/win32/events.h"
#include "platform/lanvox/lanvox_device.h"
#include "platform/lanvox/lanvox_on_demand.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using orv::lanvox::Completion;
using orv::lanvox::Device;
using orv::lanvox::Kind;
using orv::lanvox::Message;
using orv::lanvox::Request;

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kNtPrefix = "Lanvox_";
constexpr std::string_view kVxdName = "Lanvox9x.VXD";

// Device names compare without regard to case, as Windows' object names do.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::uintptr_t statusOf(DWORD error) {
    if (error == ERROR_SUCCESS)
        return 0;
    if (error == static_cast<DWORD>(ERROR_OPERATION_ABORTED))
        return STATUS_CANCELLED;
    return 0xE0000000u | (error & 0xFFFFu);
}

DWORD errorOf(std::uintptr_t status) {
    if (status == 0)
        return ERROR_SUCCESS;
    if (status == STATUS_CANCELLED)
        return ERROR_OPERATION_ABORTED;
    return static_cast<DWORD>(status & 0xFFFFu);
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL finish(const Completion& completion) {
    if (completion.error != ERROR_SUCCESS)
        return fail(completion.error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

std::shared_ptr<orv::Event> eventOf(HANDLE handle) {
    return handle ? orv::objectFromHandle<orv::Event>(handle) : nullptr;
}

// Runs a request the way the handle and the OVERLAPPED ask: pending on an
// overlapped handle given an OVERLAPPED, else to completion.
BOOL issue(Device& device, Request request, DWORD* transferred, OVERLAPPED* overlapped) {
    if (transferred)
        *transferred = 0;
    if (overlapped && device.overlappedMode()) {
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        const DWORD error =
            device.start(std::move(request), overlapped, eventOf(overlapped->hEvent));
        if (error != static_cast<DWORD>(ERROR_IO_PENDING))
            overlapped->Internal = statusOf(error);
        return fail(error);
    }
    const Completion completion = device.call(std::move(request));
    if (transferred)
        *transferred = completion.information;
    if (overlapped) {
        overlapped->Internal = statusOf(completion.error);
        overlapped->InternalHigh = completion.information;
        if (const auto event = eventOf(overlapped->hEvent))
            event->set();
    }
    return finish(completion);
}

std::shared_ptr<Device> deviceOf(HANDLE handle) {
    auto device = orv::objectFromHandle<Device>(handle);
    if (!device)
        SetLastError(ERROR_INVALID_HANDLE);
    return device;
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, void*, DWORD, DWORD flags, HANDLE) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string_view text = name;
    std::string_view rest;
    if (text.size() > kDevicePrefix.size() && text.substr(0, kDevicePrefix.size()) == kDevicePrefix)
        rest = text.substr(kDevicePrefix.size());
    orv::lanvox::Build build;
    std::string deviceName;
    if (sameText(rest, kVxdName)) {
        build = orv::lanvox::Build::Win9x;
    } else if (rest.size() > kNtPrefix.size() &&
               sameText(rest.substr(0, kNtPrefix.size()), kNtPrefix) &&
               rest.size() - kNtPrefix.size() <= orv::lanvox::kMaxNameLength) {
        build = orv::lanvox::Build::NT;
        deviceName = std::string(rest.substr(kNtPrefix.size()));
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND); // no other devices or files here
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    // Opening the 9x build's device is what loads that driver.
    const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    auto device = build == orv::lanvox::Build::Win9x
                      ? orv::lanvox::openLoadingOnDemand(overlapped, error)
                      : Device::open(build, deviceName, overlapped, error);
    if (!device) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = orv::makeHandle(std::move(device));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) {
    const auto device = deviceOf(handle);
    if (!device)
        return FALSE;
    if (device->build() != orv::lanvox::Build::NT)
        return fail(ERROR_INVALID_FUNCTION); // the 9x build receives by control
    if (!buffer && size != 0)
        return fail(ERROR_INVALID_PARAMETER);
    Request request;
    request.message.kind = Kind::Read;
    request.message.capacity =
        static_cast<std::uint32_t>(std::min<std::size_t>(size, orv::lanvox::kMaxData));
    request.out = static_cast<std::uint8_t*>(buffer);
    request.outCapacity = size;
    return issue(*device, std::move(request), read, overlapped);
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD size, DWORD* written,
               OVERLAPPED* overlapped) {
    const auto device = deviceOf(handle);
    if (!device)
        return FALSE;
    if (device->build() != orv::lanvox::Build::NT)
        return fail(ERROR_INVALID_FUNCTION); // the 9x build sends by control
    if ((!buffer && size != 0) || size > orv::lanvox::kMaxData)
        return fail(ERROR_INVALID_PARAMETER);
    Request request;
    request.message.kind = Kind::Write;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    request.message.data.assign(bytes, bytes + size);
    return issue(*device, std::move(request), written, overlapped);
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped) {
    const auto device = deviceOf(handle);
    if (!device)
        return FALSE;
    if ((!in && inSize != 0) || (!out && outSize != 0) || inSize > orv::lanvox::kMaxData)
        return fail(ERROR_INVALID_PARAMETER);
    Request request;
    request.message.kind = Kind::Control;
    request.message.code = code;
    request.message.capacity =
        static_cast<std::uint32_t>(std::min<std::size_t>(outSize, orv::lanvox::kMaxData));
    const auto* input = static_cast<const std::uint8_t*>(in);
    request.message.data.assign(input, input + inSize);
    request.out = static_cast<std::uint8_t*>(out);
    request.outCapacity = outSize;
    return issue(*device, std::move(request), returned, overlapped);
}

BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    return GetOverlappedResultEx(handle, overlapped, transferred, wait ? INFINITE : 0, FALSE);
}

BOOL GetOverlappedResultEx(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, DWORD ms,
                           BOOL) {
    const auto device = deviceOf(handle);
    if (!device)
        return FALSE;
    if (!overlapped)
        return fail(ERROR_INVALID_PARAMETER);
    // The waiting thread reads the device's replies itself (platform/lanvox/lanvox_device.h).
    const auto event = overlapped->hEvent
                           ? orv::objectFromHandle<orv::WaitableObject>(overlapped->hEvent)
                           : nullptr;
    Completion completion;
    switch (device->await(overlapped, event, ms, completion)) {
    case Device::Lookup::Pending:
        return fail(ERROR_IO_INCOMPLETE);
    case Device::Lookup::TimedOut:
        return fail(WAIT_TIMEOUT);
    case Device::Lookup::Done:
        overlapped->Internal = statusOf(completion.error);
        overlapped->InternalHigh = completion.information;
        break;
    case Device::Lookup::Unknown:
        // Collected before, or completed at once: the OVERLAPPED has it.
        if (overlapped->Internal == STATUS_PENDING)
            return fail(ERROR_IO_INCOMPLETE);
        completion.error = errorOf(overlapped->Internal);
        completion.information = static_cast<DWORD>(overlapped->InternalHigh);
        break;
    }
    if (transferred)
        *transferred = completion.information;
    return finish(completion);
}

BOOL CancelIo(HANDLE handle) {
    const auto device = deviceOf(handle);
    if (!device)
        return FALSE;
    device->cancelAll();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

bool orv::deviceServiceLost(HANDLE handle) {
    const auto device = orv::objectFromHandle<Device>(handle);
    return device && device->serviceLost();
}

bool orv::deviceEnded(HANDLE handle) {
    const auto device = orv::objectFromHandle<Device>(handle);
    return device && device->ended();
}
