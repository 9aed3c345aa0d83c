// The supplicant's shared services: diagnostic lines, trace texts, the
// configuration file lookup and the one-time algorithm registration.
#pragma once

#include <cstddef>
#include <cstdint>

// Diagnostic lines go to standard output through formatted output. They are
// not flushed one by one: the authentication thread flushes them before it
// waits (supplicant/threads.cpp), so that no line costs a write between a
// frame and its answer, and redirected output is never behind by more than
// one pass.
void supp_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The three forms a trace text takes: the EAPOL layer ends the header of a
// dump with a newline and writes the bytes in one run; the EAP core breaks the
// dump every 16 bytes; the EAP methods write the bytes in one run with no
// newline after the header.
enum class TraceForm { Eapol, EapCore, Method };

// Formats one trace text (data may be null; then size is ignored), bounded by
// kTraceLimit characters, and hands it to the trace sink (the debug log).
constexpr std::size_t kTraceLimit = 5000;
void trace_packet(const char* routine, const std::uint8_t* data, int size, const char* message,
                  TraceForm form = TraceForm::Eapol);

// The text trace_packet hands to the sink, for tests.
void format_trace(char* out, std::size_t capacity, const char* routine, const std::uint8_t* data,
                  int size, const char* message, TraceForm form);

// Looks `key` up in the configuration file at `path`. On success fills the
// caller's value buffer of kConfigValueSize bytes (NUL-terminated) and returns 0.
constexpr std::size_t kConfigValueSize = 80;
int lookup_config_value(const char* path, const char* key, char* value);

// Registers the ciphers and digests once per process; returns 0.
int register_crypto_algorithms();
