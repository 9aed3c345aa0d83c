// Drives the packet driver's device calls from a separate (usually
// unprivileged) process, one command per input line, one answer line each:
//
//   open SLOT NAME                  ok | err CODE
//   bind SLOT INSTANCE              the 9x bind control with the 5-byte name
//   close SLOT                      ok
//   control SLOT CODE IN-HEX|- OUT  synchronous control: ok RETURNED HEX | err CODE
//   oid SLOT query|set OID [HEX]    an OID request as the adapter object makes it
//                                   (300-byte record, Length 100, the build's codes
//                                   and sizes): ok|err CODE, then Length and Data
//   write SLOT HEX                  one frame, waited for: ok N | err CODE
//   read SLOT CAPACITY              starts an overlapped read: pending | ok ... | err CODE
//   wait SLOT                       waits for it: ok N HEX guard-ok|guard-broken | err CODE
//   cancel SLOT                     CancelIo: ok
//   whoami                          uid N
#include "platform/lanvox/device_io.h"
#include "platform/win32/events.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Bytes placed behind the read buffer's stated capacity, so that a transfer running past its end
// shows up in the answer instead of overwriting other memory.
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;

// One open device and its single outstanding read. The OVERLAPPED and the buffer live here, not in
// read(), because a pending request goes on using them after that call has returned.
struct Slot {
    HANDLE device = INVALID_HANDLE_VALUE;
    // Set by open from the device name; it decides which control codes, sizes and calls the later
    // commands use.
    bool nineX = false;
    OVERLAPPED overlapped{};
    std::vector<std::uint8_t> buffer; // capacity + guard bytes
    DWORD capacity = 0;
};

// A fixed array, so a slot's address stays valid for the whole run while a read is pending on it.
std::array<Slot, 4> g_slots;

// Two lower-case digits per byte, and "-" for no bytes, so an answer keeps its number of fields
// even when the data is empty.
std::string hex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        text += two;
    }
    return text.empty() ? "-" : text;
}

// The reverse of hex(): "-" gives no bytes, "0aff" gives 0x0A and 0xFF. Digits are taken in pairs,
// so a single one left at the end is ignored.
std::vector<std::uint8_t> unhex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    if (text == "-")
        return bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string err() {
    return "err " + std::to_string(GetLastError());
}

// An overlapped control on a private event, waited for, as the 9x adapter
// object issues its requests.
BOOL controlWaited(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    BOOL ok = DeviceIoControl(device, code, in, inSize, out, outSize, returned, &overlapped);
    // Pending is the normal course here, not a failure. The blocking wait also keeps the
    // OVERLAPPED on this stack frame alive until the request has ended.
    if (!ok && GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING))
        ok = GetOverlappedResult(device, &overlapped, returned, TRUE);
    // CloseHandle may change the last error, which the callers report through err(), so it is
    // saved and put back.
    const DWORD error = GetLastError();
    CloseHandle(event);
    SetLastError(error);
    return ok;
}

// The record is the OID at offset 0, the length at 4 and the data from 8. It serves as input and
// output, so the answer is read from the same bytes. Data beyond 100 bytes is cut off.
std::string oid(Slot& slot, bool set, DWORD oid, const std::vector<std::uint8_t>& data) {
    std::array<std::uint8_t, 300> record{};
    const DWORD length = 100;
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 100), record.begin() + 8);
    std::memcpy(record.data(), &oid, 4);
    std::memcpy(record.data() + 4, &length, 4);
    DWORD returned = 0;
    BOOL ok;
    if (slot.nineX) {
        // The range is tested before the direction: on 9x an OID from 0x00010114 up to but not
        // including 0x01010101 gets 0x80000008 even for a set.
        const bool statistics = oid >= 0x00010114 && oid < 0x01010101;
        const DWORD code = statistics ? 0x80000008 : set ? 0x80000004 : 0x80000000;
        ok = controlWaited(slot.device, code, record.data(), length + 12, record.data(),
                           length + 12, &returned);
    } else {
        // Query and set have their codes the other way round from the 9x branch, and the size is
        // 111 bytes instead of 112.
        ok = DeviceIoControl(slot.device, set ? 0x80000000 : 0x80000004, record.data(), length + 11,
                             record.data(), length + 11, &returned, nullptr);
    }
    // Taken directly after the request, before another call can change the last error. Length and
    // data follow even after an error, so the caller sees what the record then holds.
    const std::string head = ok ? std::string("ok") : err();
    DWORD answered;
    std::memcpy(&answered, record.data() + 4, 4);
    return head + " " + std::to_string(answered) + " " +
           hex(record.data() + 8, std::min<DWORD>(answered, 100));
}

// The frame is a copy of its own because the 9x control also takes it as its output buffer.
std::string write(Slot& slot, std::vector<std::uint8_t> frame) {
    DWORD done = 0;
    BOOL ok;
    if (slot.nineX) {
        ok = controlWaited(slot.device, 0x80000014, frame.data(), static_cast<DWORD>(frame.size()),
                           frame.data(), static_cast<DWORD>(frame.size()), &done);
    } else {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ok = WriteFile(slot.device, frame.data(), static_cast<DWORD>(frame.size()), &done,
                       &overlapped);
        if (!ok && GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING))
            ok = GetOverlappedResult(slot.device, &overlapped, &done, TRUE);
        const DWORD error = GetLastError();
        CloseHandle(event);
        SetLastError(error);
    }
    return ok ? "ok " + std::to_string(done) : err();
}

// Shared by a read that ends at once and one collected by wait. The count is reported as the
// driver gave it, but at most capacity bytes are printed, so guard bytes never appear as data.
std::string completedRead(Slot& slot, DWORD count) {
    bool guarded = true;
    for (std::size_t i = slot.capacity; i < slot.buffer.size(); ++i)
        guarded = guarded && slot.buffer[i] == kGuardByte;
    return "ok " + std::to_string(count) + " " +
           hex(slot.buffer.data(), std::min<DWORD>(count, slot.capacity)) +
           (guarded ? " guard-ok" : " guard-broken");
}

std::string read(Slot& slot, DWORD capacity) {
    slot.capacity = capacity;
    // Refills the whole buffer, guard included: a capacity of 1514 gives 1530 bytes of 0xA5. This
    // may move the storage, so the slot's previous read must have ended.
    slot.buffer.assign(capacity + kGuard, kGuardByte);
    // The event is created once per slot and reused by its later reads.
    if (!slot.overlapped.hEvent)
        slot.overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    slot.overlapped.Offset = slot.overlapped.OffsetHigh = 0;
    DWORD count = 0;
    const BOOL ok =
        slot.nineX ? DeviceIoControl(slot.device, 0x80000010, slot.buffer.data(), capacity,
                                     slot.buffer.data(), capacity, &count, &slot.overlapped)
                   : ReadFile(slot.device, slot.buffer.data(), capacity, &count, &slot.overlapped);
    if (ok)
        return completedRead(slot, count);
    return GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING) ? "pending" : err();
}

std::string wait(Slot& slot) {
    if (WaitForSingleObject(slot.overlapped.hEvent, 30000) != WAIT_OBJECT_0)
        return "timeout";
    DWORD count = 0;
    // The wait above has already consumed the auto-reset event, so the result is fetched without
    // waiting again.
    if (!GetOverlappedResult(slot.device, &slot.overlapped, &count, FALSE))
        return err();
    return completedRead(slot, count);
}

std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    std::size_t index = 0;
    in >> command;
    // Answered before the slot number is read, as this command has none.
    if (command == "whoami")
        return "uid " + std::to_string(::getuid());
    in >> index;
    if (index >= g_slots.size())
        return "bad slot";
    Slot& slot = g_slots[index];
    if (command == "open") {
        std::string name;
        in >> name;
        slot.device = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        slot.nineX = name.find("9x") != std::string::npos;
        return slot.device == INVALID_HANDLE_VALUE ? err() : "ok";
    }
    if (command == "bind") {
        std::string instance;
        in >> instance;
        // At most four characters are copied and the fifth byte stays zero: "00012" is sent as
        // "0001".
        char name[5] = {};
        std::strncpy(name, instance.c_str(), 4);
        DWORD returned = 0;
        return controlWaited(slot.device, 0x8000001C, name, 5, name, 5, &returned) ? "ok" : err();
    }
    if (command == "close") {
        CloseHandle(slot.device);
        slot.device = INVALID_HANDLE_VALUE;
        return "ok";
    }
    if (command == "control") {
        std::string code, input;
        DWORD outSize = 0;
        in >> code >> input >> outSize;
        auto bytes = unhex(input);
        std::vector<std::uint8_t> out(outSize);
        DWORD returned = 0;
        if (!DeviceIoControl(slot.device, static_cast<DWORD>(std::stoul(code, nullptr, 16)),
                             bytes.data(), static_cast<DWORD>(bytes.size()), out.data(), outSize,
                             &returned, nullptr))
            return err();
        // The returned count is printed unchanged, but the bytes are limited to the buffer that
        // was supplied.
        return "ok " + std::to_string(returned) + " " +
               hex(out.data(), std::min<DWORD>(returned, outSize));
    }
    if (command == "oid") {
        std::string kind, number, data;
        in >> kind >> number >> data;
        return oid(slot, kind == "set", static_cast<DWORD>(std::stoul(number, nullptr, 16)),
                   unhex(data.empty() ? "-" : data));
    }
    if (command == "write") {
        std::string data;
        in >> data;
        return write(slot, unhex(data));
    }
    if (command == "read") {
        DWORD capacity = 0;
        in >> capacity;
        return read(slot, capacity);
    }
    if (command == "wait")
        return wait(slot);
    // Only asks for the cancellation; how the read ended is learned from a later wait.
    if (command == "cancel")
        return CancelIo(slot.device) ? "ok" : err();
    return "unknown command";
}

} // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        // endl flushes each answer, since the process driving this one may be waiting for it
        // before sending the next command.
        std::cout << run(line) << std::endl;
    }
    return 0;
}
