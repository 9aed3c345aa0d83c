// Debugger output. Off unless the environment variable ORV_DEBUG says where it
// goes: "1" or "stderr" for standard error, any other non-empty value except
// "0" for a file that lines are appended to. The variable is read once, at the
// first output. The file is created readable by its owner only (0600); a
// symbolic link, a file of another user, one with other hard links or a FIFO
// is refused with a message on standard error, and nothing is logged (a
// character device such as /dev/null is taken).
//
// Output is line-buffered per thread: a line is written whole, prefixed with
// "[<pid>] ", when its newline arrives (text without one waits for the rest of
// its line, and is written when the thread ends). Lines of different threads
// never mix, and each line is one append to the file, so processes sharing a
// log file don't split each other's lines either.
#pragma once

#include "platform/win32/win_types.h"

void OutputDebugStringA(LPCSTR text);

namespace orv {

// Formats like printf and sends the result to OutputDebugStringA.
void debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether debugger output goes anywhere (to skip building costly messages).
bool debugLogEnabled();

} // namespace orv
