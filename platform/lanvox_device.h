// One open packet-driver device handle on the client side: a connection to
// the Lanvox service (platform/lanvox_wire.h) and the requests in flight on it.
//
// Completion state lives here, under the device's lock: the thread that
// reads a reply (the reply thread, or a blocking caller) copies a reply's data into the caller's
// buffer while the request is still pending, marks it done and sets its event, and never touches
// the caller's OVERLAPPED; the caller's own thread fills that from here (GetOverlappedResult). A
// request that is cancelled or fails is done at once, and its buffer is never written afterwards.
#pragma once

#include "platform/events.h"
#include "platform/handles.h"
#include "platform/lanvox_wire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orv::lanvox {

// The outcome of one request: a Win32 error code (0 for success) and the
// bytes transferred (for a received frame, its full size).
struct Completion {
    DWORD error = 0;
    DWORD information = 0;
};

// What a request sends and where the reply's data lands (at most outCapacity
// bytes).
struct Request {
    Message message;
    std::uint8_t* out = nullptr;
    DWORD outCapacity = 0;
};

class Device final : public WaitableObject {
public:
    // Connects to the service and opens the named device ("Lanvox_{GUID}" for
    // the NT build, empty for the 9x build). Null, with error set, when the
    // service does not run, refuses the caller or has no such device.
    static std::shared_ptr<Device> open(Build build, const std::string& name, bool overlapped,
                                        DWORD& error);
    ~Device() override;

    Build build() const { return m_build; }
    bool overlappedMode() const { return m_overlapped; }

    // Sends the request and blocks until it is done (replied, cancelled or
    // failed).
    Completion call(Request request);

    // Sends the request to complete later, filed under key (the caller's
    // OVERLAPPED); the event, if any, is reset now and set on completion.
    // Returns ERROR_IO_PENDING, or the error that stopped it at once.
    DWORD start(Request request, const void* key, std::shared_ptr<Event> event);

    enum class Lookup { Pending, Done, Unknown };
    // The outcome of the request filed under key; a done one is forgotten.
    Lookup collect(const void* key, Completion& completion);

    // Completes every pending request with ERROR_OPERATION_ABORTED and tells
    // the service to drop them.
    void cancelAll();

    // Whether the connection to the service has ended under the handle (the
    // service stopped or died): every request failed and fails with
    // ERROR_DEV_NOT_EXIST, for good. An adapter that went away fails requests
    // the same way but keeps the connection, and closing the handle is not a
    // loss either.
    bool serviceLost();

    void lastHandleClosed() override;

    // Use open().
    Device(Build build, bool overlapped, int fd);

protected:
    bool isSignalled() const override { return m_signalled; }

private:
    struct Pending {
        std::uint8_t* out = nullptr;
        DWORD outCapacity = 0;
        const void* key = nullptr; // null for a blocking call
        std::shared_ptr<Event> event;
        bool done = false;
        Completion completion;
    };

    // Each with m_mutex held.
    std::uint32_t file(const Request& request, const void* key, std::shared_ptr<Event> event);
    void complete(std::uint32_t id, Completion completion, const std::vector<std::uint8_t>* data);
    void forgetDone(std::size_t keep);

    bool send(const Message& message);
    // With m_readMutex held: reads one reply and completes what it answers;
    // false when the connection has ended.
    bool readOne();
    // With m_readMutex held: completes every whole reply already received.
    bool drainInbox();
    void connectionEnded();
    void readReplies();
    void setSignal(bool signalled);

    const Build m_build;
    const bool m_overlapped;
    const int m_fd;
    std::atomic<std::uint32_t> m_nextId{1};

    std::mutex m_sendMutex;
    // Whoever holds it reads whole replies from the connection: the reply
    // thread, or a blocking caller waiting for its own reply (one thread hop
    // less on the tray's path).
    std::mutex m_readMutex;
    StreamDecoder m_inbox; // guarded by m_readMutex: bytes received, not yet taken apart

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint32_t, Pending> m_pending;
    std::map<const void*, std::uint32_t> m_byKey;
    bool m_unusable = false;
    DWORD m_unusableError = 0;

    bool m_signalled = false; // guarded by the wait lock: set by each completion

    std::thread m_reader;
};

} // namespace orv::lanvox
