#include "platform/gui/gui_thread.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv {
namespace {

using namespace std::chrono_literals;

// How often an open dialog and a waiting worker look at the stop test.
constexpr auto kStopPollInterval = 25ms;

int runHere(const DialogMaker& make, const StopTest& stop, int cancelResult,
            const DialogClosed& closed) {
    if (stop && stop())
        return cancelResult;
    std::unique_ptr<QDialog> dialog = make ? make() : nullptr;
    if (!dialog)
        return -1;
    QPointer<QDialog> alive(dialog.get());
    if (stop) {
        auto* watch = new QTimer(dialog.get());
        watch->setInterval(kStopPollInterval);
        QObject::connect(watch, &QTimer::timeout, dialog.get(), [&stop, &alive, cancelResult] {
            if (alive && alive->isVisible() && stop())
                alive->done(cancelResult);
        });
        watch->start();
    }
    const int result = dialog->exec();
    if (!alive) {
        // A dialog with Qt::WA_DeleteOnClose has deleted itself.
        (void)dialog.release();
        return result;
    }
    if (closed)
        closed(*dialog, result);
    return result;
}

// One worker's request, shared by the worker and the event posted to the GUI thread.
struct Request {
    enum class State { Queued, Started, Finished, Abandoned, Dropped };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Queued;
    int result = -1;

    DialogMaker make;
    StopTest stop;
    int cancelResult = IDCANCEL;
    DialogClosed closed;

    void setState(State next) {
        {
            std::lock_guard lock(mutex);
            state = next;
        }
        changed.notify_all();
    }
};

// Travels inside the posted event. If the application destroys the event
// unrun (it is shutting down), the worker learns so and stops waiting.
class Ticket {
public:
    explicit Ticket(std::shared_ptr<Request> request) : m_request(std::move(request)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    ~Ticket() {
        {
            std::lock_guard lock(m_request->mutex);
            if (m_request->state != Request::State::Queued)
                return;
            m_request->state = Request::State::Dropped;
        }
        m_request->changed.notify_all();
    }

    void run() {
        Request& request = *m_request;
        {
            std::lock_guard lock(request.mutex);
            if (request.state != Request::State::Queued)
                return; // the worker gave up before the GUI thread got here
            request.state = Request::State::Started;
        }
        const int result =
            runHere(request.make, request.stop, request.cancelResult, request.closed);
        // The worker's callables may hold references into its frame: let them
        // go while it still waits.
        request.make = nullptr;
        request.closed = nullptr;
        {
            std::lock_guard lock(request.mutex);
            request.result = result;
        }
        request.setState(Request::State::Finished);
    }

private:
    std::shared_ptr<Request> m_request;
};

int waitForGuiThread(const std::shared_ptr<Request>& request) {
    std::unique_lock lock(request->mutex);
    for (;;) {
        switch (request->state) {
        case Request::State::Finished:
            return request->result;
        case Request::State::Dropped:
            return -1;
        case Request::State::Abandoned:
            return request->cancelResult;
        case Request::State::Queued:
            if (request->stop && request->stop()) {
                request->state = Request::State::Abandoned;
                // Destroy the worker's callables here, on the worker's thread.
                DialogMaker make = std::move(request->make);
                DialogClosed closed = std::move(request->closed);
                lock.unlock();
                return request->cancelResult;
            }
            break;
        case Request::State::Started:
            break; // the dialog watches the stop test itself
        }
        request->changed.wait_for(lock, kStopPollInterval);
    }
}

} // namespace

bool isGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int runModalOnGuiThread(DialogMaker make, StopTest stop, int cancelResult, DialogClosed closed) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return -1;
    if (isGuiThread())
        return runHere(make, stop, cancelResult, closed);
    if (stop && stop())
        return cancelResult;

    auto request = std::make_shared<Request>();
    request->make = std::move(make);
    request->stop = std::move(stop);
    request->cancelResult = cancelResult;
    request->closed = std::move(closed);

    auto ticket = std::make_shared<Ticket>(request);
    QMetaObject::invokeMethod(
        app, [ticket] { ticket->run(); }, Qt::QueuedConnection);
    ticket.reset(); // from here on only the posted event holds it
    return waitForGuiThread(request);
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
