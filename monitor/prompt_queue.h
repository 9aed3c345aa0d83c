// The link monitor's prompts, one at a time: the credentials dialogs and the
// message boxes that several supplicants ask for from their own threads are
// shown on the GUI thread in the order they were asked, each answered for the
// one that asked. A prompt is shown as an application-modal window without a
// nested event loop, so that closing one can never end or hold up another.
// A prompt whose asker is stopped while it waits its turn leaves the queue.
#pragma once

#include "platform/gui/gui_thread.h"
#include "platform/win32/win_ui.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QDialog;

namespace orv {

class PromptQueue : public QObject {
public:
    // Makes the prompt's dialog, on the GUI thread, when its turn comes.
    using Maker = std::function<std::unique_ptr<QDialog>()>;
    // Sees the dialog after it closed, on the GUI thread, before it goes.
    using Closed = std::function<void(QDialog& dialog, int result)>;

    // Lives on the GUI thread; closes itself when the application is about to quit.
    explicit PromptQueue(QObject* parent = nullptr);
    // Closes the prompt shown and releases every asker still waiting.
    ~PromptQueue() override;

    // Shows the prompt in its turn and waits for it; returns the dialog's
    // result. `cancelResult` when *stop becomes non-zero (the prompt shown then
    // ends itself; one still waiting is given up), or when the queue closes
    // before its turn; -1 when `make` gives no dialog. Any thread may ask.
    int ask(Maker make, const std::atomic<int>* stop, Closed closed = {},
            int cancelResult = IDCANCEL);

    // Prompts asked and not yet answered, the one shown included.
    int waiting() const;
    // The dialog shown now, or null.
    QDialog* shown() const;

    // From now on nothing is shown: the prompt shown ends with its cancel
    // result, every asker waiting gets its cancel result at once, and so do
    // later askers.
    void close();

    // How often a shown prompt and a waiting asker look at the stop flag.
    static constexpr int kStopPollMs = ModalRequest::kStopPollMs;

    using Request = ModalRequest;

private:
    friend int askInTurn(Maker, const std::atomic<int>*, Closed, int);

    std::shared_ptr<Request> enqueue(Maker make, const std::atomic<int>* stop, Closed closed,
                                     int cancelResult);
    void showNext();
    void finish(const std::shared_ptr<Request>& request, int result);

    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<Request>> m_waiting; // in the order asked
    std::shared_ptr<Request> m_current;             // shown; GUI thread only
    QDialog* m_dialog = nullptr;                    // its window; GUI thread only
    bool m_closed = false;
};

// The link monitor's queue: made on the first call on the GUI thread, as a
// child of the application object, so that it goes (releasing its askers)
// when the application does. Null before, and without an application object.
PromptQueue* linkMonitorPrompts();

// PromptQueue::ask on the link monitor's queue, safe while the queue may be
// going away; -1 when there is none.
int askInTurn(PromptQueue::Maker make, const std::atomic<int>* stop,
              PromptQueue::Closed closed = {}, int cancelResult = IDCANCEL);

} // namespace orv
