#include "applet/applet_module.h"

#include "applet/applet_resources.h"
#include "platform/win32/resources.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace applet {
namespace {

// Nothing clears this flag, so a request stays visible to each later LaunchRequested call.
std::atomic<bool> g_launchRequest{false};

struct ModuleThread {
    std::thread thread;
    // Shared by the thread and its list entry, so the flag stays valid while the entry is moved
    // about.
    std::shared_ptr<std::atomic<bool>> finished;
};

// Made at the first use and destroyed when the module is unloaded (or the
// process ends), before the platform's own statics, which were made earlier.
class Module {
public:
    ~Module() {
        // Work still running may need the language library, so the threads must end before it is
        // released.
        JoinAll();
        m_language.release();
    }

    void Start() {
        std::call_once(m_started, [this] {
            orv::res::setProgramTable(&AppletResources());
            m_language.load("CplLang.dll"); // when it loads, the only source
        });
    }

    void Add(std::function<void()> work) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), finished] {
            work();
            // Set after the work returns, so a later join waits only for the thread's last steps.
            finished->store(true);
        });
        std::lock_guard lock(m_mutex);
        // Threads that have ended are joined here, so the list stays short.
        std::erase_if(m_threads, [](ModuleThread& t) {
            // Work that itself adds a thread is not joined here, as its own flag is still false.
            if (!t.finished->load())
                return false;
            t.thread.join();
            return true;
        });
        m_threads.push_back({std::move(thread), std::move(finished)});
    }

    void JoinAll() {
        std::vector<ModuleThread> threads;
        {
            std::lock_guard lock(m_mutex);
            // The list is emptied under the lock but joined outside it; otherwise work calling Add
            // would block on the mutex while this waits for it. Threads added after the swap are
            // left for a later join. Must not run on a module thread, which would join itself.
            threads.swap(m_threads);
        }
        for (ModuleThread& t : threads)
            t.thread.join();
    }

private:
    std::once_flag m_started;
    orv::res::LanguageLibrary m_language;
    std::mutex m_mutex;
    std::vector<ModuleThread> m_threads;
};

Module& module() {
    static Module instance;
    return instance;
}

} // namespace

void StartModule() {
    module().Start();
}

void RequestLaunch() {
    g_launchRequest.store(true);
}

bool LaunchRequested() {
    return g_launchRequest.load();
}

bool TakeLaunchRequest() {
    return g_launchRequest.exchange(false);
}

void StartModuleThread(std::function<void()> work) {
    module().Add(std::move(work));
}

void JoinModuleThreads() {
    module().JoinAll();
}

} // namespace applet
