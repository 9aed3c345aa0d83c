#include "monitor/prompt_queue.h"

#include "platform/gui/gui_thread.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <vector>

namespace orv {

// One asker's prompt, shared by the asker and the queue. Its own lock and
// state, so that an asker never touches the queue once it is in it.
struct PromptQueue::Request {
    enum class State { Waiting, Shown, Finished, GivenUp };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Waiting;
    int result = -1;

    Maker make;
    Closed closed;
    const std::atomic<int>* stop = nullptr;
    int cancelResult = IDCANCEL;

    bool stopped() const { return stop && stop->load() != 0; }
};

namespace {

using namespace std::chrono_literals;

// The link monitor's queue; changed under the lock, which also covers putting
// a prompt into it, so that the queue cannot go while an asker does so.
std::mutex g_linkMonitorMutex;
PromptQueue* g_linkMonitorQueue = nullptr;

} // namespace

PromptQueue::PromptQueue(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PromptQueue::close);
}

PromptQueue::~PromptQueue() {
    {
        std::lock_guard lock(g_linkMonitorMutex);
        if (g_linkMonitorQueue == this)
            g_linkMonitorQueue = nullptr;
    }
    std::vector<std::shared_ptr<Request>> left;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        left.assign(m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
    }
    if (m_current)
        left.push_back(std::exchange(m_current, nullptr));
    for (const auto& request : left)
        finish(request, request->cancelResult);
    // While the application closes down its windows are already gone.
    if (QDialog* dialog = std::exchange(m_dialog, nullptr);
        dialog && !QCoreApplication::closingDown())
        delete dialog;
}

int PromptQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    int count = m_current ? 1 : 0;
    for (const auto& request : m_waiting) {
        std::lock_guard requestLock(request->mutex);
        count += request->state == Request::State::Waiting ? 1 : 0;
    }
    return count;
}

QDialog* PromptQueue::shown() const {
    return m_dialog;
}

void PromptQueue::close() {
    std::deque<std::shared_ptr<Request>> left;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        left.swap(m_waiting);
    }
    for (const auto& request : left)
        finish(request, request->cancelResult);
    if (m_dialog && m_current)
        m_dialog->done(m_current->cancelResult); // finished() lets its asker go
}

void PromptQueue::finish(const std::shared_ptr<Request>& request, int result) {
    Maker make;
    Closed closed;
    {
        std::lock_guard lock(request->mutex);
        if (request->state == Request::State::Finished || request->state == Request::State::GivenUp)
            return;
        // The asker's callables may hold references into its frame: they go
        // here, while it still waits.
        make = std::move(request->make);
        closed = std::move(request->closed);
        request->result = result;
        request->state = Request::State::Finished;
    }
    make = nullptr;
    closed = nullptr;
    request->changed.notify_all();
}

void PromptQueue::showNext() {
    while (!m_current) {
        std::shared_ptr<Request> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_waiting.empty())
                return;
            next = m_waiting.front();
            m_waiting.pop_front();
        }
        {
            std::lock_guard lock(next->mutex);
            if (next->state != Request::State::Waiting)
                continue; // its asker was stopped while it waited
            if (next->stopped()) {
                next->state = Request::State::GivenUp;
                next->changed.notify_all();
                continue;
            }
            next->state = Request::State::Shown;
        }
        std::unique_ptr<QDialog> made = next->make ? next->make() : nullptr;
        if (!made) {
            finish(next, -1);
            continue;
        }
        QDialog* dialog = made.release();
        m_current = next;
        m_dialog = dialog;
        // Modal as exec() would make it, but the GUI thread stays in its own
        // loop: no prompt's loop is nested inside another's.
        if (dialog->windowModality() == Qt::NonModal)
            dialog->setWindowModality(Qt::ApplicationModal);
        if (next->stop) {
            auto* watch = new QTimer(dialog);
            const std::atomic<int>* stop = next->stop;
            const int cancelResult = next->cancelResult;
            connect(watch, &QTimer::timeout, dialog, [dialog, stop, cancelResult] {
                if (dialog->isVisible() && stop->load() != 0)
                    dialog->done(cancelResult);
            });
            watch->start(kStopPollMs);
        }
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            if (dialog != m_dialog)
                return;
            const std::shared_ptr<Request> request = std::exchange(m_current, nullptr);
            m_dialog = nullptr;
            Closed closed;
            {
                std::lock_guard lock(request->mutex);
                closed = std::move(request->closed);
            }
            if (closed)
                closed(*dialog, result);
            closed = nullptr;
            finish(request, result);
            dialog->deleteLater();
            QMetaObject::invokeMethod(this, &PromptQueue::showNext, Qt::QueuedConnection);
        });
        dialog->show();
    }
}

std::shared_ptr<PromptQueue::Request> PromptQueue::enqueue(Maker make, const std::atomic<int>* stop,
                                                           Closed closed, int cancelResult) {
    auto request = std::make_shared<Request>();
    request->make = std::move(make);
    request->closed = std::move(closed);
    request->stop = stop;
    request->cancelResult = cancelResult;
    request->result = cancelResult;
    bool queued = false;
    if (!request->stopped()) {
        std::lock_guard lock(m_mutex);
        queued = !m_closed;
        if (queued)
            m_waiting.push_back(request);
    }
    if (queued)
        QMetaObject::invokeMethod(this, &PromptQueue::showNext, Qt::QueuedConnection);
    else
        request->state = Request::State::GivenUp; // stopped already, or too late
    return request;
}

int PromptQueue::ask(Maker make, const std::atomic<int>* stop, Closed closed, int cancelResult) {
    return wait(enqueue(std::move(make), stop, std::move(closed), cancelResult));
}

int PromptQueue::wait(const std::shared_ptr<Request>& request) {
    const auto answered = [&request] {
        return request->state == Request::State::Finished ||
               request->state == Request::State::GivenUp;
    };
    // Gives the prompt up when its asker is stopped before its turn.
    const auto giveUpIfStopped = [&request] {
        if (request->state != Request::State::Waiting || !request->stopped())
            return false;
        request->state = Request::State::GivenUp;
        request->result = request->cancelResult;
        return true;
    };
    if (isGuiThread()) {
        // Asked on the GUI thread itself: wait in a loop of its own.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            std::lock_guard lock(request->mutex);
            if (giveUpIfStopped() || answered())
                loop.quit();
        });
        poll.start(kStopPollMs);
        loop.exec();
    }
    std::unique_lock lock(request->mutex);
    while (!answered()) {
        if (giveUpIfStopped())
            break;
        request->changed.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    }
    // A prompt given up here is never made: its callables go on this thread.
    Maker droppedMake = std::move(request->make);
    Closed droppedClosed = std::move(request->closed);
    const int result = request->result;
    lock.unlock();
    return result;
}

PromptQueue* linkMonitorPrompts() {
    std::lock_guard lock(g_linkMonitorMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!g_linkMonitorQueue && app && isGuiThread())
        g_linkMonitorQueue = new PromptQueue(app);
    return g_linkMonitorQueue;
}

int askInTurn(PromptQueue::Maker make, const std::atomic<int>* stop, PromptQueue::Closed closed,
              int cancelResult) {
    std::shared_ptr<PromptQueue::Request> request;
    {
        std::lock_guard lock(g_linkMonitorMutex);
        if (!g_linkMonitorQueue)
            return -1;
        request =
            g_linkMonitorQueue->enqueue(std::move(make), stop, std::move(closed), cancelResult);
    }
    return PromptQueue::wait(request);
}

} // namespace orv
