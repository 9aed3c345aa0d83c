// Helpers for GUI tests that drive dialogs which worker threads open.
//
// While a modal dialog runs, the GUI thread is inside the dialog's own event
// loop and the test's code does not get control back until it closes; so the
// test acts on the dialog from a timer, which that loop runs.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace orv::test {

// Generous bound for anything a test waits on; never a measure of speed.
constexpr int kWaitMs = 20000;

// The widths of the images an icon holds, smallest first.
inline std::vector<int> widthsOf(const QIcon& icon) {
    std::vector<int> widths;
    for (const QSize& size : icon.availableSizes())
        widths.push_back(size.width());
    std::sort(widths.begin(), widths.end());
    return widths;
}

// Runs `action` once, as soon as a modal widget of the given type is up.
template <class Widget> class OnModal {
public:
    explicit OnModal(std::function<void(Widget&)> action) : m_action(std::move(action)) {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget());
            if (!widget || m_done)
                return;
            m_done = true;
            m_timer.stop();
            m_action(*widget);
        });
        m_timer.start(10);
    }

    bool done() const { return m_done; }

private:
    std::function<void(Widget&)> m_action;
    QTimer m_timer;
    bool m_done = false;
};

// Work on a thread of its own. On destruction it waits for the work, closing
// any modal dialog that still blocks it, so that a failing test cannot hang.
class Worker {
public:
    explicit Worker(std::function<int()> work)
        : m_result(std::async(std::launch::async, std::move(work))) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    ~Worker() {
        if (finished())
            return;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, &closer, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        closer.start(10);
        (void)waitProcessingEvents();
    }

    bool finished() const {
        return !m_result.valid() ||
               m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Processes events until the work is done (within the bound); true when it is.
    bool waitProcessingEvents() {
        return QTest::qWaitFor([this] { return finished(); }, kWaitMs);
    }

    int result() { return m_result.get(); }

private:
    std::future<int> m_result;
};

} // namespace orv::test
