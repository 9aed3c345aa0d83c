#include "platform/win32/window_registry.h"

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/machine_root.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <random>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv {
namespace {

constexpr std::string_view kFileSuffix = ".win";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kMaxCaption = 64 * 1024;

std::string sessionName() {
    std::string name;
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        name = std::string("x11-") + display;
    else if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
        name = std::string("wayland-") + wayland;
    else
        return "console";
    for (char& c : name) // WAYLAND_DISPLAY may be a path
        if (c == '/')
            c = '_';
    return name;
}

// A registration's HWND: its owner's pid above its own 32-bit id, never null.
HWND makeHwnd(pid_t pid, std::uint32_t id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(pid) << 32 | id);
}

// Registration files are named "<pid>-<id in hex>.win"; ids are random, so a
// name is never reused, even by a later process with the same pid.
struct FileName {
    pid_t pid = 0;
    std::uint32_t id = 0;
};

std::optional<FileName> parseName(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix))
        return std::nullopt;
    name.remove_suffix(suffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    FileName parsed;
    const char* end = name.data() + name.size();
    auto [pidEnd, pidError] = std::from_chars(name.data(), name.data() + dash, parsed.pid);
    auto [idEnd, idError] = std::from_chars(name.data() + dash + 1, end, parsed.id, 16);
    if (pidError != std::errc{} || idError != std::errc{} || pidEnd != name.data() + dash ||
        idEnd != end || parsed.pid <= 0)
        return std::nullopt;
    return parsed;
}

std::uint32_t randomId() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

std::string hex(std::uint32_t value) {
    char text[9];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, end);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// True when nobody holds the file's lock: its owner is gone.
bool isUnheld(int fd) {
    return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
}

std::optional<std::string> readCaption(int fd) {
    std::string caption;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return caption;
        caption.append(buffer, static_cast<std::size_t>(n));
        if (caption.size() > kMaxCaption)
            return std::nullopt;
    }
}

bool sameCaption(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(a, b);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A window record for reading: never through a link, never waiting (a FIFO
// planted in the folder would hold the opener), and only a regular file.
int openRecord(const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return fd.release();
}

// A registration half made by a process that died before finishing it.
void removeIfAbandoned(const std::filesystem::path& file, pid_t owner) {
    if (::kill(owner, 0) == 0 || errno != ESRCH)
        return;
    Descriptor fd(openRecord(file));
    if (fd.get() >= 0 && isUnheld(fd.get()))
        ::unlink(file.c_str());
}

// The user's own folder for what a desktop session keeps: the runtime folder
// ($XDG_RUNTIME_DIR) when it is a directory of this user that nobody else
// may enter, else the user's state folder. Never the shared machine root:
// there the first user to come would own the folder the others need.
std::filesystem::path sessionStateBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat status {};
        if (::stat(runtime, &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == ::geteuid() && (status.st_mode & 077) == 0)
            return std::filesystem::path(runtime) / "orvwake";
    }
    return userStateDir();
}

// Registrations for one machine root are kept apart from another's (a build
// tree's, a test's): a tag of the root's path (FNV-1a).
std::string machineRootTag() {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : machineRoot().lexically_normal().string()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Makes each missing folder from `base` down to `dir` for the user alone.
void makePrivateDirectories(const std::filesystem::path& base, const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(base, error);
    std::filesystem::path path = base;
    for (const auto& part : dir.lexically_relative(base)) {
        path /= part;
        ::mkdir(path.c_str(), 0700);
    }
}

} // namespace

std::filesystem::path windowRegistryDir() {
    return sessionStateBase() / "windows" / machineRootTag() / sessionName();
}

namespace {

void makeWindowRegistryDir() {
    makePrivateDirectories(sessionStateBase(), windowRegistryDir());
}

} // namespace

RegisteredWindow::RegisteredWindow(std::string_view caption) {
    const std::filesystem::path dir = windowRegistryDir();
    makeWindowRegistryDir();
    const pid_t pid = ::getpid();
    const std::uint32_t id = randomId();
    const std::string base = std::to_string(pid) + '-' + hex(id);
    // Written and locked under a name lookups pass over, then renamed: a
    // lookup never sees the file before its owner holds the lock.
    const std::filesystem::path temp = dir / ('.' + base + std::string(kTempSuffix));
    const std::filesystem::path file = dir / (base + std::string(kFileSuffix));
    Descriptor fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0)
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !writeAll(fd.get(), caption) ||
        ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    m_fd = fd.release();
    m_file = file;
    m_hwnd = makeHwnd(pid, id);
}

RegisteredWindow::~RegisteredWindow() {
    if (m_fd < 0)
        return;
    ::unlink(m_file.c_str()); // before the lock goes, so no lookup sees it as stale
    ::close(m_fd);
}

} // namespace orv

HWND FindWindowA(LPCSTR /*className*/, LPCSTR caption) {
    std::error_code error;
    std::filesystem::directory_iterator entries(orv::windowRegistryDir(), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.')) {
            if (auto temp = orv::parseName(std::string_view(name).substr(1), orv::kTempSuffix))
                orv::removeIfAbandoned(entry.path(), temp->pid);
            continue;
        }
        const std::optional<orv::FileName> parsed = orv::parseName(name, orv::kFileSuffix);
        if (!parsed)
            continue;
        orv::Descriptor fd(orv::openRecord(entry.path()));
        if (fd.get() < 0)
            continue;
        if (orv::isUnheld(fd.get())) {
            ::unlink(entry.path().c_str());
            continue;
        }
        const std::optional<std::string> text = orv::readCaption(fd.get());
        if (text && (!caption || orv::sameCaption(*text, caption)))
            return orv::makeHwnd(parsed->pid, parsed->id);
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    const auto pid = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window) >> 32);
    if (processId)
        *processId = pid;
    return pid;
}

BOOL SetForegroundWindow(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    struct stat process {};
    const std::string proc = "/proc/" + std::to_string(pid);
    if (pid == 0 || ::stat(proc.c_str(), &process) != 0 || process.st_uid != ::getuid())
        return FALSE;
    return ::kill(static_cast<pid_t>(pid), SIGURG) == 0 ? TRUE : FALSE;
}
