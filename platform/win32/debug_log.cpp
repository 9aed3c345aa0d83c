#include "platform/win32/debug_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

// Where the output goes, decided once per process and then never closed:
// threads may still write while the process exits.
class DebugSink {
public:
    static DebugSink& instance() {
        static auto* sink = new DebugSink;
        return *sink;
    }

    bool enabled() const { return m_fd >= 0; }

    // Writes complete lines as one append, each prefixed with the pid.
    void writeLines(std::string_view lines) {
        std::string out;
        out.reserve(lines.size() + 16);
        while (!lines.empty()) {
            const std::size_t newline = lines.find('\n');
            const std::size_t length =
                newline == std::string_view::npos ? lines.size() : newline + 1;
            out += m_prefix;
            out += lines.substr(0, length);
            lines.remove_prefix(length);
        }
        if (out.back() != '\n')
            out += '\n';
        std::lock_guard lock(m_mutex);
        std::string_view rest = out;
        while (!rest.empty()) {
            const ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // a full disk must not stop the program
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    DebugSink() : m_prefix("[" + std::to_string(::getpid()) + "] ") {
        const char* target = std::getenv("ORV_DEBUG");
        if (!target || !*target || std::strcmp(target, "0") == 0)
            return;
        if (std::strcmp(target, "1") == 0 || std::strcmp(target, "stderr") == 0) {
            m_fd = STDERR_FILENO;
            return;
        }
        m_fd = openLogFile(target);
    }

    // The log may hold challenges and responses: only its owner reads it, and
    // a file that someone else planted (a link, another user's file, a second
    // name of some other file, a FIFO that someone reads) is refused rather
    // than written to. A character device (/dev/null, a terminal) is taken:
    // only root makes those.
    static int openLogFile(const char* path) {
        const int fd =
            ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ELOOP)
                std::fprintf(stderr, "ORV_DEBUG: refusing %s: it is a symbolic link\n", path);
            else
                std::fprintf(stderr, "ORV_DEBUG: cannot open %s: %s\n", path, std::strerror(errno));
            return -1;
        }
        struct stat info {};
        const char* problem = nullptr;
        if (::fstat(fd, &info) != 0)
            problem = "cannot examine it";
        else if (S_ISCHR(info.st_mode))
            return keepBlocking(fd);
        else if (!S_ISREG(info.st_mode))
            problem = "it is neither a regular file nor a character device";
        else if (info.st_uid != ::geteuid())
            problem = "it belongs to another user";
        else if (info.st_nlink != 1)
            problem = "it has other names (hard links)";
        if (problem) {
            std::fprintf(stderr, "ORV_DEBUG: refusing %s: %s\n", path, problem);
            ::close(fd);
            return -1;
        }
        if (info.st_mode & 077)
            ::fchmod(fd, info.st_mode & 0600); // a log from before it was kept private
        return keepBlocking(fd);
    }

    // Opened without blocking so that a FIFO nobody reads fails at once; lines
    // are then written whole.
    static int keepBlocking(int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }

    int m_fd = -1;
    const std::string m_prefix;
    std::mutex m_mutex;
};

// This thread's unfinished line, written out when the thread ends.
struct PendingLine {
    std::string text;
    ~PendingLine() {
        if (!text.empty())
            DebugSink::instance().writeLines(text);
    }
};

thread_local PendingLine t_pending;

// A line that never ends is written in pieces of this size.
constexpr std::size_t kMaxPending = 16 * 1024;

} // namespace

bool debugLogEnabled() {
    return DebugSink::instance().enabled();
}

void debugf(const char* format, ...) {
    if (!debugLogEnabled())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length >= 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
        OutputDebugStringA(text.c_str());
    }
    va_end(args);
}

} // namespace orv

void OutputDebugStringA(LPCSTR text) {
    orv::DebugSink& sink = orv::DebugSink::instance();
    if (!text || !*text || !sink.enabled())
        return;
    std::string& pending = orv::t_pending.text;
    pending += text;
    const std::size_t lastNewline = pending.rfind('\n');
    if (lastNewline != std::string::npos) {
        sink.writeLines(std::string_view(pending).substr(0, lastNewline + 1));
        pending.erase(0, lastNewline + 1);
    }
    if (pending.size() >= orv::kMaxPending) {
        sink.writeLines(pending);
        pending.clear();
    }
}
