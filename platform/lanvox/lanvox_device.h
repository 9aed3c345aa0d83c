// One open packet-driver device handle on the client side: a connection to
// the Lanvox service (platform/lanvox/lanvox_wire.h) and the requests in flight on it.
//
// Completion state lives here, under the device's lock: the thread that
// reads a reply copies its data into the caller's buffer while the request is
// still pending, marks it done and sets its event, and never touches the
// caller's OVERLAPPED; the caller's own thread fills that from here
// (GetOverlappedResult). A request that is cancelled or fails is done at
// once, and its buffer is never written afterwards.
//
// Who reads: a thread waiting for a request of its own reads the replies
// itself, so that its reply wakes it directly instead of passing through
// another thread; one thread at a time holds that turn and completes whatever
// it reads for the others. While threads wait on the events of pending
// requests instead, and nobody waits here, the handle's completion thread
// reads for them. A caller that only looks (GetOverlappedResult without
// waiting, or whether the service is lost) reads what has arrived.
#pragma once

#include "platform/lanvox/lanvox_controls.h"
#include "platform/lanvox/lanvox_wire.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

class Device final : public WaitableObject,
                     public Event::Signaller,
                     public std::enable_shared_from_this<Device> {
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

    enum class Lookup { Pending, Done, Unknown, TimedOut };
    // The outcome of the request filed under key; a done one is forgotten.
    Lookup collect(const void* key, Completion& completion);
    // The same, waiting up to ms (INFINITE: no limit) for the request to
    // complete: TimedOut when the time ran out first, Pending when its event
    // was set by someone else first (as a wait on the event would end).
    Lookup await(const void* key, const std::shared_ptr<WaitableObject>& event, DWORD ms,
                 Completion& completion);

    // Completes every pending request with ERROR_OPERATION_ABORTED and tells
    // the service to drop them.
    void cancelAll();

    // Whether the connection to the service has ended under the handle (the
    // service stopped or died): every request failed and fails with
    // ERROR_DEV_NOT_EXIST, for good. An adapter that went away fails requests
    // the same way but keeps the connection, and closing the handle is not a
    // loss either.
    bool serviceLost();
    // Whether the handle has ended for good: its service lost, or its
    // adapter gone (unplugged, disabled, its interface vanished), which the
    // last request to complete was told (ERROR_DEV_NOT_EXIST).
    bool ended();

    void lastHandleClosed() override;
    void eventWaitBegins() override;
    void eventWaitEnds() override;

    // Use open().
    Device(Build build, bool overlapped, int fd);

protected:
    bool isSignalled() const override { return m_signalled; }
    // A wait on the handle itself ends with any completion: read for it too.
    std::function<void()> waitBegins() override;

private:
    using Clock = std::chrono::steady_clock;

    // An answer the service sent ahead with a frame, or told unasked (Kind::Answer).
    struct AnswerAhead {
        DWORD status = 0;
        std::vector<std::uint8_t> data;
    };
    using AnswersAhead = std::map<std::uint32_t, AnswerAhead>; // by OID
    struct Answered {
        Completion completion;
        std::vector<std::uint8_t> data;
    };
    // The reply the service would give to the query, from an answer it sent.
    static Answered answered(const AnswerAhead& answer, const OidRequest& query,
                             std::uint32_t capacity);

    struct Pending {
        AnswersAhead answersAhead; // came with the frame this read will deliver
        std::uint8_t* out = nullptr;
        DWORD outCapacity = 0;
        const void* key = nullptr; // null for a blocking call
        std::shared_ptr<Event> event;
        bool done = false;
        Completion completion;
    };

    // Each with m_mutex held.
    // A query answered from what came with the last frame or what the
    // service told unasked, if it can be; a read that starts drops what came
    // with the frame before.
    std::optional<Answered> answerAhead(std::unique_lock<std::mutex>& lock, const Request& request);
    // Reads what has arrived, unless another thread holds the reading turn.
    void catchUp(std::unique_lock<std::mutex>& lock);
    std::uint32_t file(const Request& request, const void* key, std::shared_ptr<Event> event);
    void complete(std::uint32_t id, Completion completion, const std::vector<std::uint8_t>* data);
    void forgetDone(std::size_t keep);
    // Waits until the request is done, the deadline has passed or `stop`
    // says so, taking the reading turn whenever it is free.
    void waitFor(std::unique_lock<std::mutex>& lock, std::uint32_t id,
                 std::optional<Clock::time_point> deadline, const std::function<bool()>& stop);
    // One reading turn: gives up the lock, reads what arrives before the
    // deadline or an interruption, completes it, and takes the lock again.
    void readingTurn(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline,
                     bool background);
    void endConnection();
    // Whether the completion thread should read: threads wait on events of
    // requests still pending, and nobody here does.
    bool backgroundMayRead() const;

    bool send(const Message& message);
    // Without the lock, by the thread holding the reading turn: waits up to
    // timeoutMs (-1: no limit) for replies or an interruption and completes
    // every whole reply received. False when the connection has ended.
    bool readAvailable(int timeoutMs);
    // Wakes the thread holding the reading turn out of its wait. Takes no lock.
    void interruptReader();
    // A frame went out: its answer is likely soon (burst_spin.h).
    void spinForTheAnswer();
    void runCompletions();
    void setSignal(bool signalled);

    const Build m_build;
    const bool m_overlapped;
    const int m_fd;
    const int m_interrupt; // an eventfd
    std::atomic<std::uint32_t> m_nextId{1};
    std::atomic<Clock::rep> m_spinUntil{0}; // replies are looked for without sleeping

    std::mutex m_sendMutex;
    StreamDecoder m_inbox; // used only by the thread holding the reading turn

    std::mutex m_mutex;
    std::condition_variable m_changed;        // a request completed, or the reading turn came free
    std::condition_variable m_backgroundTurn; // wakes the completion thread
    std::map<std::uint32_t, Pending> m_pending;
    std::map<const void*, std::uint32_t> m_byKey;
    AnswersAhead m_answersAhead; // came with the frame delivered last
    AnswersAhead m_pushed;       // told unasked: stands until the next one
    bool m_unusable = false;
    bool m_adapterGone = false; // the last request to complete failed with ERROR_DEV_NOT_EXIST
    DWORD m_unusableError = 0;
    bool m_reading = false;                       // a thread holds the reading turn
    bool m_backgroundReading = false;             // ... and it is the completion thread
    std::atomic<std::thread::id> m_readingThread; // ... and this is it
    int m_waiters = 0;                            // threads waiting here for requests of their own
    bool m_ended = false;                         // the connection has ended: nothing more to read
    int m_eventWaiters = 0;                       // threads waiting on its requests' events

    bool m_signalled = false; // guarded by the wait lock: set by each completion

    std::thread m_completions;
};

} // namespace orv::lanvox
