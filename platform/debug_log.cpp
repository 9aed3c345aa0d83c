/*
 * Turns debug text into lines prefixed with the process id, on stderr or appended to a file, as
 * ORV_DEBUG selects. debugf formats a message and hands it to OutputDebugStringA, which gathers
 * text per thread until a newline arrives and then passes the complete lines to the one sink of
 * the process. The sink reads the environment at its first use, so later changes to ORV_DEBUG have
 * no effect. While it has no target, both calls return early and buffer nothing.
 */
#include "platform/debug_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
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
        // lines must not be empty, because out.back() below needs a character; the callers check
        // this. With pid 42, "a\nb" becomes "[42] a\n[42] b\n".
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
        // Held over the whole loop, so that a batch split by short writes is not mixed with
        // another thread's lines.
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
        // Unset, empty and "0" leave m_fd at -1, which enabled() reports as off.
        if (!target || !*target || std::strcmp(target, "0") == 0)
            return;
        if (std::strcmp(target, "1") == 0 || std::strcmp(target, "stderr") == 0) {
            m_fd = STDERR_FILENO;
            return;
        }
        // O_APPEND puts each write at the current end of the file, so several processes can share
        // one log.
        m_fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            std::fprintf(stderr, "ORV_DEBUG: cannot open %s: %s\n", target, std::strerror(errno));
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
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length >= 0) {
        // One byte more than the text, for the terminator vsnprintf writes; the resize below drops
        // it again.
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
        // After "x\ny", "x\n" is written and "y" waits for this thread's next call.
        sink.writeLines(std::string_view(pending).substr(0, lastNewline + 1));
        pending.erase(0, lastNewline + 1);
    }
    // writeLines ends the piece with a newline, so an overlong line shows up as several prefixed
    // lines.
    if (pending.size() >= orv::kMaxPending) {
        sink.writeLines(pending);
        pending.clear();
    }
}
