// orvcpl: the control-panel host. It loads applet modules (.cpl files),
// drives their entry point CPlApplet as the Windows Control Panel does, and
// shows their applets as large icons with names and descriptions; a double
// click opens an applet on the host's GUI thread, which stays blocked while
// the applet runs, as the Control Panel's thread is.
//
//   orvcpl                 every installed applet module: each *.cpl next to
//                          orvcpl and in the suite's library folder
//   orvcpl FILE.cpl        opens the first applet of FILE.cpl at once
//   orvcpl --show FILE...  the window, with the applets of these files
//   orvcpl --list [FILE...] prints the applets found, without a window
//   -v, --verbose          writes each double click and its return to stderr
//
// Each module is tried first in a child process (orvcpl --probe FILE) that
// sends CPL_INIT, CPL_GETCOUNT, CPL_INQUIRE, CPL_STOP and CPL_EXIT, so that a
// module which crashes or hangs there is skipped with a message instead of
// taking the host down. A module that cannot be loaded, lacks CPlApplet or
// answers CPL_INIT with 0 is skipped with a message too.
#include "applet/cpl.h"
#include "applet/resource_note.h"
#include "platform/foundation/install_layout.h"
#include "platform/win32/modules.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QSocketNotifier>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage = "usage: orvcpl [-v] [FILE.cpl | --show FILE... | --list [FILE...]]\n";

constexpr int kProbeSeconds = 30;

// Exit codes of the probe child.
enum ProbeCode {
    kProbeOk = 0,
    kProbeNotLoaded = 10,
    kProbeNoEntry = 11,
    kProbeRefused = 12,
    kProbeNoApplet = 13,
    kProbeUsage = 2
};

bool g_verbose = false;

void trace(const std::string& line) {
    if (g_verbose)
        std::cerr << "orvcpl: " << line << std::endl;
}

std::string messageName(UINT msg) {
    switch (msg) {
    case CPL_INIT:
        return "CPL_INIT";
    case CPL_GETCOUNT:
        return "CPL_GETCOUNT";
    case CPL_INQUIRE:
        return "CPL_INQUIRE";
    case CPL_NEWINQUIRE:
        return "CPL_NEWINQUIRE";
    case CPL_DBLCLK:
        return "CPL_DBLCLK";
    case CPL_STOP:
        return "CPL_STOP";
    case CPL_EXIT:
        return "CPL_EXIT";
    default:
        return "message " + std::to_string(msg);
    }
}

// A bare name would be searched next to orvcpl and on the library path; a
// file named on the command line is the one in the current directory.
std::string modulePathOf(const std::string& file) {
    std::error_code ignored;
    return fs::absolute(file, ignored).string();
}

// ---- The probe: one module in a process of its own --------------------------------

// Says which message is about to go, so that the parent can tell where a
// crash happened.
LONG send(APPLET_PROC entry, UINT msg, LPARAM first, LPARAM second) {
    std::printf("%s\n", messageName(msg).c_str());
    std::fflush(stdout);
    return entry(nullptr, msg, first, second);
}

int probe(const std::string& file) {
    HMODULE module = LoadLibraryA(modulePathOf(file).c_str());
    if (!module) {
        std::fprintf(stderr, "%s\n", orv::lastModuleError().c_str());
        return kProbeNotLoaded;
    }
    const auto entry = reinterpret_cast<APPLET_PROC>(GetProcAddress(module, kCplEntryName));
    if (!entry)
        return kProbeNoEntry;
    if (send(entry, CPL_INIT, 0, 0) == 0)
        return kProbeRefused;
    const LONG count = send(entry, CPL_GETCOUNT, 0, 0);
    for (LONG i = 0; i < count; ++i) {
        CPLINFO info{};
        send(entry, CPL_INQUIRE, i, reinterpret_cast<LPARAM>(&info));
    }
    for (LONG i = 0; i < count; ++i)
        send(entry, CPL_STOP, i, 0);
    send(entry, CPL_EXIT, 0, 0);
    FreeLibrary(module);
    return count > 0 ? kProbeOk : kProbeNoApplet;
}

// The probe's verdict: empty when the module may be loaded here; else why not.
std::string probeVerdict(const std::string& file, bool& probed) {
    probed = false;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--probe", QString::fromStdString(file)});
    if (!child.waitForStarted()) {
        // Nothing to protect the host with: the module is loaded here all the same.
        std::cerr << "orvcpl: " << file << ": cannot be tried in a separate process ("
                  << child.errorString().toStdString() << "); loading it here\n";
        return {};
    }
    if (!child.waitForFinished(kProbeSeconds * 1000)) {
        const std::string last =
            child.readAllStandardOutput().trimmed().split('\n').last().toStdString();
        child.kill();
        child.waitForFinished();
        return "did not answer " + (last.empty() ? std::string("CPL_INIT") : last) + " within " +
               std::to_string(kProbeSeconds) + " s";
    }
    probed = true;
    const QList<QByteArray> sent = child.readAllStandardOutput().trimmed().split('\n');
    const std::string last = sent.isEmpty() ? std::string() : sent.last().toStdString();
    if (child.exitStatus() == QProcess::CrashExit) {
        // QProcess does not tell the signal; the child's wait status would.
        return "crashed in " + (last.empty() ? std::string("loading") : last);
    }
    switch (child.exitCode()) {
    case kProbeOk:
        return {};
    case kProbeNotLoaded: {
        const std::string why = child.readAllStandardError().trimmed().toStdString();
        return "cannot be loaded" + (why.empty() ? std::string() : ": " + why);
    }
    case kProbeNoEntry:
        return "has no CPlApplet entry point";
    case kProbeRefused:
        return "refused to start (CPL_INIT answered 0)";
    case kProbeNoApplet:
        return "offers no applet";
    default:
        return "ended with code " + std::to_string(child.exitCode()) + " in " +
               (last.empty() ? std::string("loading") : last);
    }
}

// ---- Applets in this process ------------------------------------------------------

struct Module {
    std::string file;
    HMODULE handle = nullptr;
    APPLET_PROC entry = nullptr;
};

struct Applet {
    std::size_t module; // index into the host's modules
    LONG index;
    LONG_PTR data;
    std::string name;
    std::string description;
    std::vector<std::vector<std::uint8_t>> pictures;
};

// Text of a fixed field that may lack its terminator.
std::string fieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

class Host {
public:
    ~Host() { End(); }

    // Loads one module and learns its applets; false, with `why`, when it is skipped.
    bool Load(const std::string& file, std::string& why) {
        const std::string path = modulePathOf(file);
        if (!fs::is_regular_file(path)) {
            why = "no such file";
            return false;
        }
        bool probed = false;
        if (std::string verdict = probeVerdict(path, probed); !verdict.empty()) {
            why = verdict;
            return false;
        }
        Module module{file, LoadLibraryA(path.c_str()), nullptr};
        if (!module.handle) {
            why = "cannot be loaded: " + orv::lastModuleError();
            return false;
        }
        module.entry = reinterpret_cast<APPLET_PROC>(GetProcAddress(module.handle, kCplEntryName));
        if (!module.entry) {
            FreeLibrary(module.handle);
            why = "has no CPlApplet entry point";
            return false;
        }
        if (Send(module, CPL_INIT, 0, 0) == 0) {
            FreeLibrary(module.handle);
            why = "refused to start (CPL_INIT answered 0)";
            return false;
        }
        const LONG count = Send(module, CPL_GETCOUNT, 0, 0);
        if (count <= 0) {
            Send(module, CPL_EXIT, 0, 0);
            FreeLibrary(module.handle);
            why = "offers no applet";
            return false;
        }
        const std::optional<ModuleResources> resources = ResourcesOf(module);
        m_modules.push_back(module);
        for (LONG i = 0; i < count; ++i)
            m_applets.push_back(Inquire(m_modules.size() - 1, i, resources));
        return true;
    }

    const std::vector<Applet>& Applets() const { return m_applets; }

    // Opens an applet; returns when the applet lets the host go.
    void Open(std::size_t applet, HWND window) {
        const Applet& a = m_applets.at(applet);
        trace("sending CPL_DBLCLK to " + a.name);
        m_modules[a.module].entry(window, CPL_DBLCLK, a.index, a.data);
        trace("CPL_DBLCLK returned from " + a.name);
    }

    // CPL_STOP to every applet, CPL_EXIT to every module, and the modules unloaded.
    void End() {
        for (const Applet& a : m_applets)
            Send(m_modules[a.module], CPL_STOP, a.index, a.data);
        for (Module& module : m_modules) {
            Send(module, CPL_EXIT, 0, 0);
            FreeLibrary(module.handle);
        }
        m_applets.clear();
        m_modules.clear();
    }

private:
    static LONG Send(const Module& module, UINT msg, LPARAM first, LPARAM second) {
        trace("sending " + messageName(msg) + " to " + module.file);
        return module.entry(nullptr, msg, first, second);
    }

    // The strings and icons in the module's image, found by its entry point.
    static std::optional<ModuleResources> ResourcesOf(const Module& module) {
        const auto directory = FindResourceNote(reinterpret_cast<const void*>(module.entry));
        return directory ? DecodeResourceDirectory(*directory) : std::nullopt;
    }

    Applet Inquire(std::size_t moduleIndex, LONG index,
                   const std::optional<ModuleResources>& resources) {
        const Module& module = m_modules[moduleIndex];
        Applet applet{moduleIndex, index, 0, {}, {}, {}};
        CPLINFO info{};
        Send(module, CPL_INQUIRE, index, reinterpret_cast<LPARAM>(&info));
        applet.data = info.lData;
        auto text = [&](int id) -> std::optional<std::string> {
            if (!resources || id == static_cast<int>(CPL_DYNAMIC_RES))
                return std::nullopt;
            const auto found = resources->strings.find(static_cast<UINT>(id));
            if (found == resources->strings.end())
                return std::nullopt;
            return found->second;
        };
        std::optional<std::string> name = text(info.idName);
        std::optional<std::string> description = text(info.idInfo);
        if (resources && info.idIcon != static_cast<int>(CPL_DYNAMIC_RES)) {
            const auto icon = resources->icons.find(static_cast<UINT>(info.idIcon));
            if (icon != resources->icons.end())
                applet.pictures = icon->second;
        }
        // Texts the module's resources do not give, the applet may give itself.
        if (!name || !description) {
            NEWCPLINFOA dynamic{};
            Send(module, CPL_NEWINQUIRE, index, reinterpret_cast<LPARAM>(&dynamic));
            if (dynamic.dwSize >= sizeof dynamic) {
                if (!name)
                    name = fieldText(dynamic.szName, sizeof dynamic.szName);
                if (!description)
                    description = fieldText(dynamic.szInfo, sizeof dynamic.szInfo);
                applet.data = dynamic.lData;
            }
        }
        applet.name = name.value_or(fs::path(module.file).stem().string() +
                                    (index > 0 ? " " + std::to_string(index + 1) : ""));
        applet.description = description.value_or(std::string());
        return applet;
    }

    std::vector<Module> m_modules;
    std::vector<Applet> m_applets;
};

// Loads the files; what was skipped, and why, goes to stderr and into `problems`.
void loadAll(Host& host, const std::vector<std::string>& files,
             std::vector<std::string>& problems) {
    for (const std::string& file : files) {
        std::string why;
        if (!host.Load(file, why)) {
            const std::string line = file + ": " + why + "; skipped";
            std::cerr << "orvcpl: " << line << "\n";
            problems.push_back(line);
        }
    }
}

// Every *.cpl next to orvcpl and in the suite's library folder, in name order.
std::vector<std::string> installedModules() {
    std::vector<std::string> files;
    const fs::path here = orv::programDirectory();
    const fs::path library = orv::suiteLibraryDirectoryOf(here);
    for (const fs::path& dir : library == here ? std::vector{here} : std::vector{here, library}) {
        std::error_code error;
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            if (entry.path().extension() == ".cpl" && entry.is_regular_file(error))
                found.push_back(entry.path().lexically_normal().string());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

QIcon iconOf(const Applet& applet, const QStyle& style) {
    QIcon icon;
    for (const auto& picture : applet.pictures) {
        QPixmap pixmap;
        if (pixmap.loadFromData(picture.data(), static_cast<uint>(picture.size())))
            icon.addPixmap(pixmap);
    }
    return icon.isNull() ? style.standardIcon(QStyle::SP_DesktopIcon) : icon;
}

// ---- The window -----------------------------------------------------------------------

class ControlPanel : public QWidget {
public:
    ControlPanel(Host& host, const std::vector<std::string>& problems) : m_host(host) {
        setWindowTitle("Control Panel");
        resize(480, 320);
        auto* layout = new QVBoxLayout(this);
        m_list = new QListWidget(this);
        m_list->setViewMode(QListView::IconMode);
        m_list->setIconSize(QSize(48, 48));
        m_list->setGridSize(QSize(120, 96));
        m_list->setMovement(QListView::Static);
        m_list->setResizeMode(QListView::Adjust);
        m_list->setWordWrap(true);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        layout->addWidget(m_list);
        m_description = new QLabel(this);
        m_description->setTextFormat(Qt::PlainText);
        layout->addWidget(m_description);
        if (!problems.empty()) {
            std::string text = "Skipped:";
            for (const std::string& line : problems)
                text += "\n" + line;
            auto* skipped = new QLabel(QString::fromStdString(text), this);
            skipped->setTextFormat(Qt::PlainText);
            skipped->setWordWrap(true);
            layout->addWidget(skipped);
        }

        const auto& applets = m_host.Applets();
        for (std::size_t i = 0; i < applets.size(); ++i) {
            auto* item = new QListWidgetItem(iconOf(applets[i], *style()),
                                             QString::fromStdString(applets[i].name), m_list);
            item->setToolTip(QString::fromStdString(applets[i].description));
            item->setData(Qt::UserRole, static_cast<qulonglong>(i));
        }
        connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
            m_description->setText(item ? item->toolTip() : QString());
        });
        connect(m_list, &QListWidget::itemDoubleClicked, this, &ControlPanel::open);
        auto* openAction = new QAction(m_list);
        openAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
        openAction->setShortcutContext(Qt::WidgetShortcut);
        connect(openAction, &QAction::triggered, this, [this] { open(m_list->currentItem()); });
        m_list->addAction(openAction);
    }

private:
    void open(QListWidgetItem* item) {
        if (!item || m_opening)
            return;
        m_opening = true;
        // The applet runs on this thread: the window waits until it returns.
        m_host.Open(item->data(Qt::UserRole).toULongLong(), reinterpret_cast<HWND>(winId()));
        m_opening = false;
    }

    Host& m_host;
    QListWidget* m_list = nullptr;
    QLabel* m_description = nullptr;
    bool m_opening = false;
};

// SIGTERM and SIGINT end the window's loop, so that the applets still get
// CPL_STOP and CPL_EXIT; while an applet runs they wait until it returns.
int g_quitPipe[2] = {-1, -1};

void requestQuit(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_quitPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& application) {
    if (pipe(g_quitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, &QApplication::quit);
    struct sigaction action {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int listApplets(Host& host) {
    for (const Applet& applet : host.Applets()) {
        std::cout << applet.name << "\t" << applet.description << "\t";
        for (const auto& picture : applet.pictures) {
            QPixmap pixmap;
            if (pixmap.loadFromData(picture.data(), static_cast<uint>(picture.size())))
                std::cout << pixmap.width() << "x" << pixmap.height() << " ";
        }
        std::cout << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--probe")
        return probe(args[1]);

    enum class Mode { Window, Open, List } mode = Mode::Window;
    std::vector<std::string> files;
    bool named = false;
    for (const std::string& arg : args) {
        if (arg == "-v" || arg == "--verbose") {
            g_verbose = true;
        } else if (arg == "--list") {
            mode = Mode::List;
        } else if (arg == "--show") {
            named = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg.starts_with("-")) {
            std::cerr << "orvcpl: unknown option " << arg << "\n" << kUsage;
            return kProbeUsage;
        } else {
            files.push_back(arg);
        }
    }
    if (mode == Mode::Window && !named && files.size() == 1)
        mode = Mode::Open;
    if (mode == Mode::Window && !named && !files.empty()) {
        std::cerr << "orvcpl: several files open with --show\n" << kUsage;
        return kProbeUsage;
    }
    if (files.empty() && mode != Mode::Open)
        files = installedModules();

    // Listing draws nothing: without a display it needs none.
    if (mode == Mode::List && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    Host host;
    std::vector<std::string> problems;
    loadAll(host, files, problems);

    switch (mode) {
    case Mode::List:
        listApplets(host);
        host.End();
        return 0;
    case Mode::Open:
        if (host.Applets().empty())
            return 1;
        host.Open(0, nullptr);
        host.End();
        return 0;
    case Mode::Window:
        break;
    }
    if (host.Applets().empty() && problems.empty())
        std::cerr << "orvcpl: no applet module found\n";
    quitOnSignals(application);
    ControlPanel panel(host, problems);
    panel.show();
    const int result = application.exec();
    host.End();
    return result;
}
