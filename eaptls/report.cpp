/*
 * Formats diagnostic text and hands it, with traces and message boxes, to the reporter current on
 * the calling thread. A thread-local pointer selects that reporter; while it is null, one default
 * object shared by the threads is used. Scope objects save the pointer and put it back, so nested
 * scopes must end in reverse order, on the thread that made them.
 */
#include "eaptls/report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace orv {

void EapTlsReporter::line(std::string_view text) {
    // Flushed as the supplicant's diagnostic lines are: by its thread, before it waits.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void EapTlsReporter::trace(std::string_view, std::string_view) {}

void EapTlsReporter::messageBox(std::string_view, std::string_view) {}

namespace {
EapTlsReporter g_defaultReporter;
thread_local EapTlsReporter* t_scopedReporter = nullptr;
} // namespace

EapTlsReporter& eaptls_reporter() {
    return t_scopedReporter ? *t_scopedReporter : g_defaultReporter;
}

EapTlsReporterScope::EapTlsReporterScope(EapTlsReporter& reporter) : m_previous(t_scopedReporter) {
    t_scopedReporter = &reporter;
}

EapTlsReporterScope::~EapTlsReporterScope() {
    t_scopedReporter = m_previous;
}

void eaptls_write(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy, ended on each path
    // out.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return;
    }
    // needed leaves out the terminator: 255 characters fit in small, 256 take the heap path.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        va_end(copy);
        eaptls_reporter().line(std::string_view(small, static_cast<std::size_t>(needed)));
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, copy);
    va_end(copy);
    eaptls_reporter().line(std::string_view(large.data(), static_cast<std::size_t>(needed)));
}

void eaptls_trace(std::string_view routine, std::string_view message) {
    eaptls_reporter().trace(routine, message);
}

void eaptls_message_box(std::string_view text, std::string_view caption) {
    eaptls_reporter().messageBox(text, caption);
}

} // namespace orv
