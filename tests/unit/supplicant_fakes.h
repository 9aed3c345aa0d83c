// Stand-ins for supplicant tests: an adapter object that records the frames
// sent and completes reads from frames the test hands it, the way the packet
// driver's device completes them, and a user
// interface that answers the credentials dialog and records message boxes.
#pragma once

#include "platform/win32/events.h"
#include "supplicant/eap.h"
#include "supplicant/supplicant.h"

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

class FakeAdapter final : public CNdisAdaper {
public:
    FakeAdapter() : CNdisAdaper("\\Device\\Fake") {}

    bool RequestOid(bool set, OidRequest* request) override {
        std::lock_guard lock(m_mutex);
        if (set)
            return true;
        if (request->Oid == OID_802_11_BSSID)
            std::memcpy(request->Data, bssid, 6);
        if (request->Oid == OID_802_11_SSID && ssidUnknown)
            request->Length = 0xFFFFFFFF;
        if (request->Oid == OID_ORV_ASSOCIATION_START && associationStartMsAgo) {
            const std::uint32_t answer[2] = {1, *associationStartMsAgo};
            std::memcpy(request->Data, answer, sizeof answer); // little-endian, as on the wire
        }
        return true;
    }
    bool SendPacket(PacketBuffer* packet, bool) override {
        std::lock_guard sendLock(packet->SendLock);
        std::lock_guard lock(m_mutex);
        sent.emplace_back(packet->Buffer, packet->Buffer + packet->Length);
        operations.push_back('s');
        m_changed.notify_all();
        return true;
    }
    // As the device does: the read stays pending (false) until a frame comes;
    // then its event is set, and ReceiveResult reports it and fills the
    // OVERLAPPED.
    bool ReceivePacket(PacketBuffer* packet, DWORD* bytes, bool) override {
        std::lock_guard lock(m_mutex);
        ResetEvent(packet->Overlapped.hEvent);
        packet->Overlapped.Internal = STATUS_PENDING;
        packet->Overlapped.InternalHigh = 0;
        m_reading = packet;
        m_completed = nullptr;
        operations.push_back('r');
        m_changed.notify_all();
        if (bytes)
            *bytes = 0;
        completeRead();
        SetLastError(ERROR_IO_PENDING);
        return false;
    }
    bool ReceiveResult(PacketBuffer* packet, DWORD* bytes, DWORD waitMs) override {
        if (waitMs != 0)
            lastWaitMs = waitMs;
        // As the device does: the wait ends with the read's event.
        const DWORD waited =
            waitMs == 0 ? WAIT_OBJECT_0 : WaitForSingleObject(packet->Overlapped.hEvent, waitMs);
        std::lock_guard lock(m_mutex);
        if (packet != m_completed) {
            SetLastError(waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_IO_INCOMPLETE);
            return false;
        }
        packet->Overlapped.Internal = 0;
        packet->Overlapped.InternalHigh = m_completedBytes;
        *bytes = m_completedBytes;
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    // Hands a frame to the outstanding read (or the next one).
    void deliver(Bytes frame) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(frame));
        completeRead();
    }
    // Waits (bounded) until at least n frames were sent.
    bool waitSent(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return sent.size() >= n; });
    }
    std::vector<Bytes> sentFrames() {
        std::lock_guard lock(m_mutex);
        return sent;
    }
    // Waits (bounded) until at least n sends and reads were started; returns
    // them in order, 's' for a send and 'r' for a read.
    std::string waitOperations(std::size_t n) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return operations.size() >= n; });
        return operations;
    }

    std::uint8_t bssid[6] = {0x02, 0, 0, 0, 0, 0xAA};
    bool ssidUnknown = false;
    // What the driver says of the association's EAPOL-Start: sent this long
    // ago by the driver, or (empty) not by it.
    std::optional<std::uint32_t> associationStartMsAgo;
    std::atomic<DWORD> lastWaitMs{0}; // of the last wait for a frame that waited
    std::vector<Bytes> sent;
    std::string operations;

private:
    void completeRead() {
        if (!m_reading || m_queue.empty())
            return;
        const Bytes frame = m_queue.front();
        m_queue.erase(m_queue.begin());
        const std::size_t n = std::min<std::size_t>(frame.size(), m_reading->Capacity);
        std::memcpy(m_reading->Buffer, frame.data(), n);
        m_completed = m_reading;
        m_completedBytes = static_cast<DWORD>(frame.size()); // a received frame's full size
        m_reading = nullptr;
        SetEvent(m_completed->Overlapped.hEvent);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    PacketBuffer* m_reading = nullptr;   // a read pending
    PacketBuffer* m_completed = nullptr; // a read done, not yet collected again
    DWORD m_completedBytes = 0;
    std::vector<Bytes> m_queue;
};

// Answers the dialog with fixed credentials (or as Cancel) and records boxes.
class ScriptedUi final : public EapUserInterface {
public:
    void askCredentials(EapCredentials& answer, const char*, const std::atomic<int>*) override {
        ++dialogs;
        if (cancel)
            return;
        answer.userName = user;
        answer.password = password;
        answer.domain = domain;
    }
    void showMessage(const char* text, const char* caption, const char*,
                     const std::atomic<int>*) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }

    std::string user = "abc";
    std::string password = "secret";
    std::string domain;
    bool cancel = false;
    int dialogs = 0;
    std::vector<std::string> boxes;
};

} // namespace orv::test
