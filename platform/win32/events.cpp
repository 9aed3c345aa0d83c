#include "platform/win32/events.h"

#include <map>
#include <mutex>
#include <string>

namespace orv {

Event::Event(bool manualReset, bool initiallySignalled)
    : m_manualReset(manualReset), m_signalled(initiallySignalled) {}

void Event::set() {
    changeSignalState([this] { m_signalled = true; });
}

void Event::reset() {
    changeSignalState([this] { m_signalled = false; });
}

void Event::acquire() {
    if (!m_manualReset)
        m_signalled = false;
}

void Event::setSignaller(std::weak_ptr<Signaller> signaller) {
    std::lock_guard lock(m_signallerMutex);
    m_signaller = std::move(signaller);
}

std::function<void()> Event::waitBegins() {
    std::shared_ptr<Signaller> signaller;
    {
        std::lock_guard lock(m_signallerMutex);
        signaller = m_signaller.lock();
    }
    if (!signaller)
        return {};
    signaller->eventWaitBegins();
    return [signaller] { signaller->eventWaitEnds(); };
}

namespace {

struct NamedEvents {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Event>> byName;
};

NamedEvents& namedEvents() {
    static auto* events = new NamedEvents;
    return *events;
}

} // namespace
} // namespace orv

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return orv::makeHandle(std::make_shared<orv::Event>(manualReset, initialState));
    }
    orv::NamedEvents& named = orv::namedEvents();
    std::lock_guard lock(named.mutex);
    std::weak_ptr<orv::Event>& slot = named.byName[name];
    if (auto existing = slot.lock()) {
        HANDLE handle = orv::makeHandle(std::move(existing));
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    auto event = std::make_shared<orv::Event>(manualReset, initialState);
    slot = event;
    SetLastError(ERROR_SUCCESS);
    return orv::makeHandle(std::move(event));
}

namespace {

template <class Action> BOOL onEvent(HANDLE handle, Action action) {
    auto event = orv::objectFromHandle<orv::Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    action(*event);
    return TRUE;
}

} // namespace

BOOL SetEvent(HANDLE event) {
    return onEvent(event, [](orv::Event& e) { e.set(); });
}

BOOL ResetEvent(HANDLE event) {
    return onEvent(event, [](orv::Event& e) { e.reset(); });
}
