#include "platform/win32/handles.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orv {

class HandleTable {
public:
    static HandleTable& instance() {
        static auto* table = new HandleTable;
        return *table;
    }

    HANDLE insert(std::shared_ptr<KernelObject> object) {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_next;
        m_next += 4; // small multiples of four, as Windows hands them out
        ++object->m_openHandles;
        m_objects.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<KernelObject> find(HANDLE handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    // Removes the handle; wasLast tells whether it was the object's last one.
    std::shared_ptr<KernelObject> remove(HANDLE handle, bool& wasLast) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<KernelObject> object = std::move(it->second);
        m_objects.erase(it);
        wasLast = --object->m_openHandles == 0;
        return object;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> m_objects;
    std::uintptr_t m_next = 0x1000;
};

namespace {

// The one lock under which every signal state changes and is tested. A single
// lock makes a wait for several objects atomic.
struct WaitLock {
    std::mutex mutex;
};

// Left alive at exit: a reaper thread may still signal a process object while
// static objects are being destroyed.
WaitLock& waitLock() {
    static auto* lock = new WaitLock;
    return *lock;
}

using Objects = std::span<const std::shared_ptr<WaitableObject>>;

} // namespace

// A thread asleep in wait(), woken by a signal of any object it waits for;
// or a watch, told of each signal.
struct WaitableObject::Sleeper {
    std::condition_variable wake;
    std::function<void()> signalled;
};

DWORD WaitableObject::wait(Objects objects, bool waitAll, DWORD ms) {
    using Clock = std::chrono::steady_clock;
    const bool forever = ms == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : ms);

    std::vector<std::function<void()>> waitEnds;
    for (const auto& object : objects) {
        if (auto ends = object->waitBegins())
            waitEnds.push_back(std::move(ends));
    }
    struct EndWaits {
        std::vector<std::function<void()>>& ends;
        ~EndWaits() {
            for (const auto& end : ends)
                end();
        }
    } endWaits{waitEnds}; // after the wait lock is released: declared before it

    WaitLock& wl = waitLock();
    std::unique_lock lock(wl.mutex);

    // Counts this thread as a waiter, and lets a signal of one of its objects
    // wake it, from its first sleep until it leaves.
    Sleeper sleeper;
    struct Registration {
        Objects objects;
        Sleeper* sleeper;
        bool active = false;
        void enter() {
            for (const auto& object : objects) {
                ++object->m_waiters;
                object->m_sleepers.push_back(sleeper);
            }
            active = true;
        }
        ~Registration() {
            if (!active)
                return;
            for (const auto& object : objects) {
                --object->m_waiters;
                auto& sleepers = object->m_sleepers;
                if (const auto it = std::find(sleepers.begin(), sleepers.end(), sleeper);
                    it != sleepers.end())
                    sleepers.erase(it);
            }
        }
    } registration{objects, &sleeper};

    for (;;) {
        if (waitAll) {
            bool all = true;
            for (const auto& object : objects)
                all = all && object->isSignalled();
            if (all) {
                for (const auto& object : objects)
                    object->acquire();
                return WAIT_OBJECT_0;
            }
        } else {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->isSignalled()) {
                    objects[i]->acquire();
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
                }
            }
        }
        if (!forever && Clock::now() >= deadline)
            return WAIT_TIMEOUT;
        if (!registration.active)
            registration.enter();
        if (forever)
            sleeper.wake.wait(lock);
        else
            sleeper.wake.wait_until(lock, deadline);
    }
}

std::size_t WaitableObject::waiterCount() const {
    std::lock_guard lock(waitLock().mutex);
    return m_waiters;
}

void WaitableObject::changeSignalState(const std::function<void()>& change) {
    std::lock_guard lock(waitLock().mutex);
    change();
    // A reset satisfies no wait, and threads waiting for other objects have
    // nothing to test again. Woken under the lock, since a sleeper leaves
    // (and its condition variable ends) only while holding it.
    if (isSignalled())
        for (Sleeper* sleeper : m_sleepers) {
            if (sleeper->signalled)
                sleeper->signalled();
            else
                sleeper->wake.notify_one();
        }
}

WaitableObject::Watch::Watch(std::shared_ptr<WaitableObject> object,
                             std::function<void()> signalled)
    : m_object(std::move(object)), m_sleeper(std::make_unique<Sleeper>()) {
    m_sleeper->signalled = std::move(signalled);
    std::lock_guard lock(waitLock().mutex);
    ++m_object->m_waiters;
    m_object->m_sleepers.push_back(m_sleeper.get());
}

WaitableObject::Watch::~Watch() {
    std::lock_guard lock(waitLock().mutex);
    --m_object->m_waiters;
    auto& sleepers = m_object->m_sleepers;
    sleepers.erase(std::find(sleepers.begin(), sleepers.end(), m_sleeper.get()));
}

bool WaitableObject::Watch::take() {
    std::lock_guard lock(waitLock().mutex);
    if (!m_object->isSignalled())
        return false;
    m_object->acquire();
    return true;
}

HANDLE makeHandle(std::shared_ptr<KernelObject> object) {
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return HandleTable::instance().insert(std::move(object));
}

std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle) {
    return HandleTable::instance().find(handle);
}

} // namespace orv

BOOL CloseHandle(HANDLE handle) {
    bool wasLast = false;
    std::shared_ptr<orv::KernelObject> object =
        orv::HandleTable::instance().remove(handle, wasLast);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (wasLast)
        object->lastHandleClosed();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
    return WaitForMultipleObjects(1, &handle, FALSE, ms);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll) {
        std::unordered_set<HANDLE> seen;
        for (DWORD i = 0; i < count; ++i) {
            if (!seen.insert(handles[i]).second) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }
    std::vector<std::shared_ptr<orv::WaitableObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = orv::objectFromHandle<orv::WaitableObject>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return orv::WaitableObject::wait(objects, waitAll != FALSE, ms);
}

void Sleep(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    if (ms == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
