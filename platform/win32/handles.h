// Kernel object handles and waiting on them.
//
// A HANDLE names an object in one process-wide handle table. The table holds
// one reference per open handle, and every call in progress holds its own, so
// an object outlives a CloseHandle made on another thread while a wait or an
// I/O request still uses it. Handle values are never reused within a process:
// a closed handle stays invalid instead of naming someone else's object.
//
// Waitable objects keep their signal state under one process-wide wait lock,
// so that WaitForMultipleObjects can test and take several objects at once.
// Events, process handles and device I/O objects derive from WaitableObject.
// A change wakes only the threads that wait for the object changed, and only
// when it became signalled: a reset, or a signal nobody waits for, wakes no one.
#pragma once

#include "platform/win32/last_error.h"
#include "platform/win32/win_types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

namespace orv {

// What a HANDLE stands for.
class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;

    // The last handle naming the object was closed. Calls in progress may still
    // hold it; an I/O object cancels its pending requests here.
    virtual void lastHandleClosed() {}

private:
    friend class HandleTable;
    std::size_t m_openHandles = 0; // guarded by the handle table's lock
};

// A kernel object with a signal state that threads can wait for.
class WaitableObject : public KernelObject {
    struct Sleeper;

public:
    // Blocks until one of the objects (waitAll false) or all of them at once
    // (waitAll true) are signalled, or until ms milliseconds have passed
    // (INFINITE: no limit). Returns WAIT_OBJECT_0 + the index of the lowest
    // signalled object (WAIT_OBJECT_0 when all), or WAIT_TIMEOUT. A satisfied
    // wait takes what it waited for (an auto-reset event is reset), and a
    // wait for all takes nothing until it can take everything.
    static DWORD wait(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll,
                      DWORD ms);

    // How many threads are blocked waiting for this object right now.
    std::size_t waiterCount() const;

    // For a thread that waits for the object by other means than wait() (a
    // device handle's reader, asleep in poll): `signalled` runs each time the
    // object becomes signalled while the watch lives. It runs under the wait
    // lock, so it must return at once and take no lock. Counts as a waiter.
    class Watch {
    public:
        Watch(std::shared_ptr<WaitableObject> object, std::function<void()> signalled);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        // Takes the signal as a satisfied wait does, if the object is signalled.
        bool take();

    private:
        std::shared_ptr<WaitableObject> m_object;
        std::unique_ptr<Sleeper> m_sleeper;
    };

protected:
    // A thread begins to wait for the object: something that signals the
    // object from elsewhere (a device completing a request) may arrange for
    // it. The returned action, if any, runs when that wait ends. Both run
    // without the wait lock.
    virtual std::function<void()> waitBegins() { return {}; }

    // Both run with the wait lock held.
    virtual bool isSignalled() const = 0;
    // A wait was satisfied by this object: take the signal if it is consumed.
    virtual void acquire() {}

    // Runs change with the wait lock held (the only place where a subclass may
    // alter what isSignalled() reports), then, if the object is signalled,
    // wakes the threads waiting for it to test again.
    void changeSignalState(const std::function<void()>& change);

private:
    std::size_t m_waiters = 0;          // guarded by the wait lock
    std::vector<Sleeper*> m_sleepers{}; // the threads asleep on it; guarded by the wait lock
};

// Enters an object in the handle table and returns its new handle.
HANDLE makeHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or null for an invalid or closed handle.
std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle);

// The object a handle names if it is of type T, else null.
template <class T> std::shared_ptr<T> objectFromHandle(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(objectFromHandle(handle));
}

} // namespace orv

BOOL CloseHandle(HANDLE handle);

// Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED (GetLastError() says
// why: ERROR_INVALID_HANDLE for an invalid, closed or non-waitable handle).
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);

// count handles, at most MAXIMUM_WAIT_OBJECTS. A handle may appear only once
// when waitAll is set (ERROR_INVALID_PARAMETER otherwise).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// Suspends the calling thread; Sleep(0) gives up the rest of its time slice.
void Sleep(DWORD ms);
