#include "monitor/prompt_queue.h"

#include "platform/gui/gui_thread.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <vector>

namespace orv {

namespace {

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
        finish(request, request->cancelResult());
    // While the application closes down its windows are already gone.
    if (QDialog* dialog = std::exchange(m_dialog, nullptr);
        dialog && !QCoreApplication::closingDown())
        delete dialog;
}

int PromptQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    int count = m_current ? 1 : 0;
    for (const auto& request : m_waiting)
        count += request->isWaiting() ? 1 : 0;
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
        finish(request, request->cancelResult());
    if (m_dialog && m_current)
        m_dialog->done(m_current->cancelResult()); // finished() lets its asker go
}

void PromptQueue::finish(const std::shared_ptr<Request>& request, int result) {
    request->finish(result);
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
        QDialog* dialog = next->show([queue = QPointer<PromptQueue>(this), next] {
            if (!queue || next != queue->m_current)
                return;
            queue->m_current = nullptr;
            queue->m_dialog = nullptr;
            QMetaObject::invokeMethod(queue, &PromptQueue::showNext, Qt::QueuedConnection);
        });
        if (!dialog)
            continue; // given up, or no dialog
        m_current = next;
        m_dialog = dialog;
    }
}

std::shared_ptr<PromptQueue::Request> PromptQueue::enqueue(Maker make, const std::atomic<int>* stop,
                                                           Closed closed, int cancelResult) {
    StopTest stopTest;
    if (stop)
        stopTest = [stop] { return stop->load() != 0; };
    auto request =
        std::make_shared<Request>(std::move(make), std::move(stopTest), cancelResult, std::move(closed));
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
        request->giveUp(); // stopped already, or too late
    return request;
}

int PromptQueue::ask(Maker make, const std::atomic<int>* stop, Closed closed, int cancelResult) {
    return enqueue(std::move(make), stop, std::move(closed), cancelResult)->wait();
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
    return request->wait();
}

} // namespace orv
