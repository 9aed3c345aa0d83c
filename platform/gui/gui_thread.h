// Modal dialogs for worker threads. Qt allows widgets only on the GUI thread,
// so a dialog that a worker shows runs there while the worker blocks until it
// closes: the worker sees the same modality as on Windows.
#pragma once

#include "platform/win32/win_ui.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QDialog;

namespace orv {

bool isGuiThread();

// Makes the dialog; called on the GUI thread when the request starts.
using DialogMaker = std::function<std::unique_ptr<QDialog>()>;
// Sees the dialog after it closed, on the GUI thread, before it is destroyed.
using DialogClosed = std::function<void(QDialog& dialog, int result)>;
// Whether to give up; called on both threads, so it must be thread-safe.
using StopTest = std::function<bool()>;

// One modal window handed from any thread to the GUI thread, shared by its
// asker and the GUI thread: shown there application-modal without a nested
// event loop, so that closing one can never end or hold up another, while
// its asker waits for the answer.
class ModalRequest {
public:
    enum class State { Waiting, Shown, Finished, GivenUp };

    ModalRequest(DialogMaker make, StopTest stop, int cancelResult, DialogClosed closed);

    // How often a shown dialog and a waiting asker look at the stop test.
    static constexpr int kStopPollMs = 25;

    int cancelResult() const { return m_cancelResult; }
    bool stopped() const { return m_stop && m_stop(); }
    // Still waiting for the GUI thread (not shown, answered or given up).
    bool isWaiting() const;
    // Given up unshown (its asker stopped first, or nobody will show it).
    void giveUp();

    // On the GUI thread: makes and shows the dialog, which ends itself with
    // the cancel result when the stop test holds. `ended` runs once the
    // dialog finished and its asker is answered. Null, with the asker
    // answered (cancel result when stopped, -1 without a dialog), when
    // nothing is shown.
    QDialog* show(std::function<void()> ended = {});
    // Answers the asker with `result`, unless it is answered already.
    void finish(int result);
    // Waits for the answer; a request still waiting is given up when the stop
    // test holds. On the GUI thread it waits in an event loop of its own.
    int wait();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Waiting;
    int m_result;

    DialogMaker m_make;
    StopTest m_stop;
    int m_cancelResult;
    DialogClosed m_closed;
};

// Runs the dialog modally on the GUI thread and returns its result (exec()),
// blocking a calling worker until then. On the GUI thread it runs at once.
//
// While the dialog is up it checks `stop` about every 25 ms and ends itself
// with `cancelResult` when it holds. A request still queued (the GUI thread
// busy or waiting) is given up when `stop` holds, without waiting for the GUI
// thread: the worker gets `cancelResult` and the dialog is never made. Only a
// request the GUI thread has started is waited for. Returns -1 when there is
// no application object, when `make` gives no dialog, or when the application
// drops the request unstarted.
int runModalOnGuiThread(DialogMaker make, StopTest stop = {}, int cancelResult = IDCANCEL,
                        DialogClosed closed = {});

// The same, stopped by a flag that another thread sets.
int runModalOnGuiThread(DialogMaker make, const std::atomic<bool>* stopFlag,
                        int cancelResult = IDCANCEL, DialogClosed closed = {});
int runModalOnGuiThread(DialogMaker make, const std::atomic<int>* stopFlag,
                        int cancelResult = IDCANCEL, DialogClosed closed = {});

} // namespace orv
