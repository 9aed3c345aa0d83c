// Events: manual-reset events stay signalled until reset; auto-reset events
// release one waiter per signal and reset themselves as they do.
#pragma once

#include "platform/handles.h"

namespace orv {

class Event final : public WaitableObject {
public:
    Event(bool manualReset, bool initiallySignalled);

    void set();
    void reset();
    bool manualReset() const { return m_manualReset; }

protected:
    bool isSignalled() const override { return m_signalled; }
    void acquire() override;

private:
    const bool m_manualReset;
    bool m_signalled; // guarded by the wait lock
};

} // namespace orv

// security is ignored. A name makes the event visible to later CreateEventA
// calls with the same name in this process only (names are case-sensitive):
// such a call returns a new handle to the existing event, leaves its state and
// type as they are and sets ERROR_ALREADY_EXISTS. Null or "" means unnamed.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
