// Events: manual-reset events stay signalled until reset; auto-reset events
// release one waiter per signal and reset themselves as they do.
#pragma once

#include "platform/win32/handles.h"

#include <memory>
#include <mutex>

namespace orv {

class Event final : public WaitableObject {
public:
    // What sets the event when a request in progress completes (a device),
    // told while threads wait for the event, so that it reads its replies
    // then. It is called without any lock held.
    class Signaller {
    public:
        virtual ~Signaller() = default;
        virtual void eventWaitBegins() = 0;
        virtual void eventWaitEnds() = 0;
    };

    Event(bool manualReset, bool initiallySignalled);

    void set();
    void reset();
    bool manualReset() const { return m_manualReset; }
    // The signaller of the request the event now stands for.
    void setSignaller(std::weak_ptr<Signaller> signaller);

protected:
    bool isSignalled() const override { return m_signalled; }
    void acquire() override;
    std::function<void()> waitBegins() override;

private:
    const bool m_manualReset;
    bool m_signalled; // guarded by the wait lock
    std::mutex m_signallerMutex;
    std::weak_ptr<Signaller> m_signaller;
};

} // namespace orv

// security is ignored. A name makes the event visible to later CreateEventA
// calls with the same name in this process only (names are case-sensitive):
// such a call returns a new handle to the existing event, leaves its state and
// type as they are and sets ERROR_ALREADY_EXISTS. Null or "" means unnamed.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
