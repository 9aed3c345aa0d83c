#include "platform/gui/gui_thread.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace orv {

ModalRequest::ModalRequest(DialogMaker make, StopTest stop, int cancelResult, DialogClosed closed)
    : m_result(cancelResult), m_make(std::move(make)), m_stop(std::move(stop)),
      m_cancelResult(cancelResult), m_closed(std::move(closed)) {}

bool ModalRequest::isWaiting() const {
    std::lock_guard lock(m_mutex);
    return m_state == State::Waiting;
}

void ModalRequest::giveUp() {
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Waiting)
            return;
        m_state = State::GivenUp;
    }
    m_changed.notify_all();
}

void ModalRequest::finish(int result) {
    DialogMaker make;
    DialogClosed closed;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished || m_state == State::GivenUp)
            return;
        // The asker's callables may hold references into its frame: they go
        // here, while it still waits.
        make = std::move(m_make);
        closed = std::move(m_closed);
        m_result = result;
        m_state = State::Finished;
    }
    make = nullptr;
    closed = nullptr;
    m_changed.notify_all();
}

QDialog* ModalRequest::show(std::function<void()> ended) {
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Waiting)
            return nullptr; // its asker was stopped while it waited
        if (m_stop && m_stop()) {
            m_state = State::GivenUp;
            m_changed.notify_all();
            return nullptr;
        }
        m_state = State::Shown;
    }
    std::unique_ptr<QDialog> made = m_make ? m_make() : nullptr;
    if (!made) {
        finish(-1);
        return nullptr;
    }
    QDialog* dialog = made.release();
    // Modal as exec() would make it, but the GUI thread stays in its own
    // loop: no dialog's loop is nested inside another's.
    if (dialog->windowModality() == Qt::NonModal)
        dialog->setWindowModality(Qt::ApplicationModal);
    if (m_stop) {
        auto* watch = new QTimer(dialog);
        QObject::connect(watch, &QTimer::timeout, dialog, [this, dialog] {
            if (dialog->isVisible() && m_stop())
                dialog->done(m_cancelResult);
        });
        watch->start(kStopPollMs);
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, ended](int result) {
        DialogClosed closed;
        {
            std::lock_guard lock(m_mutex);
            closed = std::move(m_closed);
        }
        if (closed)
            closed(*dialog, result);
        closed = nullptr;
        // A dialog with Qt::WA_DeleteOnClose has asked for this already.
        dialog->deleteLater();
        finish(result);
        if (ended)
            ended();
    });
    dialog->show();
    return dialog;
}

int ModalRequest::wait() {
    const auto answered = [this] {
        return m_state == State::Finished || m_state == State::GivenUp;
    };
    // Gives the request up when its asker is stopped before it is shown.
    const auto giveUpIfStopped = [this] {
        if (m_state != State::Waiting || !m_stop || !m_stop())
            return false;
        m_state = State::GivenUp;
        m_result = m_cancelResult;
        return true;
    };
    if (isGuiThread()) {
        // Asked on the GUI thread itself: wait in a loop of its own.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            std::lock_guard lock(m_mutex);
            if (giveUpIfStopped() || answered())
                loop.quit();
        });
        poll.start(kStopPollMs);
        bool done = false;
        {
            std::lock_guard lock(m_mutex);
            done = giveUpIfStopped() || answered();
        }
        if (!done)
            loop.exec();
    }
    std::unique_lock lock(m_mutex);
    while (!answered()) {
        if (giveUpIfStopped())
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    }
    // A request given up here is never shown: its callables go on this thread.
    DialogMaker droppedMake = std::move(m_make);
    DialogClosed droppedClosed = std::move(m_closed);
    const int result = m_result;
    lock.unlock();
    return result;
}

namespace {

// Travels inside the posted event. If the application destroys the event
// unrun (it is shutting down), the worker learns so and stops waiting.
class Ticket {
public:
    explicit Ticket(std::shared_ptr<ModalRequest> request) : m_request(std::move(request)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
        if (!m_shown)
            m_request->finish(-1);
    }

    void run() {
        m_shown = true;
        // The request lives as long as its dialog is up.
        m_request->show([keep = m_request] {});
    }

private:
    std::shared_ptr<ModalRequest> m_request;
    bool m_shown = false;
};

} // namespace

bool isGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int runModalOnGuiThread(DialogMaker make, StopTest stop, int cancelResult, DialogClosed closed) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return -1;
    if (stop && stop())
        return cancelResult;
    auto request = std::make_shared<ModalRequest>(std::move(make), std::move(stop), cancelResult,
                                                  std::move(closed));
    if (isGuiThread()) {
        request->show([keep = request] {});
    } else {
        auto ticket = std::make_shared<Ticket>(request);
        QMetaObject::invokeMethod(
            app, [ticket] { ticket->run(); }, Qt::QueuedConnection);
    }
    return request->wait();
}

int runModalOnGuiThread(DialogMaker make, const std::atomic<bool>* stopFlag, int cancelResult,
                        DialogClosed closed) {
    StopTest stop;
    if (stopFlag)
        stop = [stopFlag] { return stopFlag->load(); };
    return runModalOnGuiThread(std::move(make), std::move(stop), cancelResult, std::move(closed));
}

int runModalOnGuiThread(DialogMaker make, const std::atomic<int>* stopFlag, int cancelResult,
                        DialogClosed closed) {
    StopTest stop;
    if (stopFlag)
        stop = [stopFlag] { return stopFlag->load() != 0; };
    return runModalOnGuiThread(std::move(make), std::move(stop), cancelResult, std::move(closed));
}

} // namespace orv
