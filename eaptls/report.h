// Where the EAP-TLS client's diagnostic lines, trace texts and message boxes go.
// The supplicant's lines go to standard output; traces go nowhere; a message
// box needs the GUI, which this library does not link: the program that runs a
// supplicant installs a reporter that shows it (tests install a recording one).
#pragma once

#include <string_view>

namespace orv {

class EapTlsReporter {
public:
    virtual ~EapTlsReporter() = default;
    // One diagnostic line, exactly as formatted (its "\n" included).
    virtual void line(std::string_view text);
    // A trace text: routine and message; written nowhere by default.
    virtual void trace(std::string_view routine, std::string_view message);
    // A message box with no owner window and an OK button; shown nowhere by default.
    virtual void messageBox(std::string_view text, std::string_view caption);
};

// The reporter in use on this thread: a scope's, else the default one.
EapTlsReporter& eaptls_reporter();

// Routes this thread's lines, traces and message boxes to one reporter while
// the scope lasts: each supplicant context reports through its own while it
// handles a request, so that contexts on different threads share none.
class EapTlsReporterScope {
public:
    explicit EapTlsReporterScope(EapTlsReporter& reporter);
    ~EapTlsReporterScope();
    EapTlsReporterScope(const EapTlsReporterScope&) = delete;
    EapTlsReporterScope& operator=(const EapTlsReporterScope&) = delete;

private:
    EapTlsReporter* m_previous;
};

// printf-style diagnostic line through the reporter.
void eaptls_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void eaptls_trace(std::string_view routine, std::string_view message);
void eaptls_message_box(std::string_view text, std::string_view caption);

} // namespace orv
