// Starting programs from a command line, without a shell.
//
// Finding the program. A quoted program name is taken as it stands. An
// unquoted one may contain blanks: as on Windows, the shortest blank-delimited
// prefix of the command line that names an existing regular file is the
// program, then the next longer one ("/opt/My Apps/tool arg" tries "/opt/My",
// then "/opt/My Apps/tool", then "/opt/My Apps/tool arg"); when none exists the
// error is the one for the shortest. A name with a '/' is a path (relative to
// the current directory). A name without one is searched first in the
// directory of the calling program (/proc/self/exe), then in the PATH entries
// in order (empty entries are skipped; the current directory is not searched
// unless PATH names it). In each place a name ending in ".exe" (any case) that
// is not there is tried once more without that ending, so the system's
// "QZwAdvCfg.exe" starts our "QZwAdvCfg".
//
// The child's argv[0] is the program name as written; its other arguments are
// split from the rest of the command line (see command_line.h). The child gets
// no descriptor beyond standard input, output and error (as with handle
// inheritance off), default signal dispositions and no signal blocked (see
// child_start.h). Every child is reaped as soon as it ends, so none is left
// as a zombie.
#pragma once

#include "platform/win32/command_line.h"
#include "platform/win32/handles.h"

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts the command line detached (in a session of its own) and returns at
// once: 33 on success; ERROR_FILE_NOT_FOUND for a missing program or a blank
// command line, ERROR_PATH_NOT_FOUND when the program's directory is missing,
// ERROR_BAD_FORMAT for a file that cannot be executed, 0 for a null command
// line or a lack of resources. show is accepted and ignored.
UINT WinExec(LPCSTR cmdLine, UINT show);

// Starts a program; hProcess and hThread are waitable handles signalled when
// it ends (close both). With applicationName, that file is run as named (no
// search) and commandLine, if any, gives all of argv; without it, the program
// is found from commandLine as WinExec finds it. environment, if given, is an
// ANSI block ("NAME=value\0...\0\0"); currentDirectory, if given, is the
// child's working directory. Security attributes, inheritHandles and
// creationFlags are ignored; so are lpTitle and wShowWindow of startupInfo,
// which may be null. On failure returns FALSE with GetLastError() set:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY (bad currentDirectory),
// ERROR_INVALID_PARAMETER (no program or no processInformation).
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);

// STILL_ACTIVE while the process runs; then its exit status, or 128 plus the
// signal number when a signal ended it.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// The process id behind a process handle, 0 (ERROR_INVALID_HANDLE) otherwise.
DWORD GetProcessId(HANDLE process);
