/*
 * Starts programs for WinExec and CreateProcessA and reports their end through process handles.
 * The command line or application name is first resolved to a Launch or a Win32 error code; spawn
 * then passes the Launch to startChild, and an errno from there is translated to a Win32 code.
 * After a start, a detached thread waits for the child. For CreateProcessA that thread shares a
 * ProcessObject with the caller's handles, stores the exit code in it and signals it. WinExec
 * gives out no handle, so its child is merely reaped.
 */
#include "platform/win32/process.h"

#include "platform/foundation/ascii_case.h"
#include "platform/win32/child_start.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orv {
namespace {

// A started program, signalled when it ends.
class ProcessObject final : public WaitableObject {
public:
    explicit ProcessObject(pid_t pid) : m_pid(pid) {}

    pid_t pid() const { return m_pid; }
    DWORD exitCode() const { return m_exitCode.load(); }

    // The code is stored before the signal, so a thread woken by its wait reads the final code and
    // not STILL_ACTIVE.
    void ended(DWORD exitCode) {
        m_exitCode.store(exitCode);
        changeSignalState([this] { m_ended = true; });
    }

protected:
    bool isSignalled() const override { return m_ended; }

private:
    const pid_t m_pid;
    // Atomic because GetExitCodeProcess reads it without the wait lock, possibly while the reaper
    // thread writes it.
    std::atomic<DWORD> m_exitCode{STILL_ACTIVE};
    bool m_ended = false; // guarded by the wait lock
};

// A normal exit gives 0 to 255; death by a signal gives 128 plus its number, so signal 9 becomes
// 137. Neither can equal STILL_ACTIVE (259), which lets a polling caller tell an ended child from
// a running one.
DWORD exitCodeOf(int status) {
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128 + static_cast<DWORD>(WTERMSIG(status));
    return static_cast<DWORD>(-1);
}

// Waits for the child on a thread of its own, so that it never stays a zombie,
// and signals its process object (if any) with the exit code.
void reapWhenEnded(pid_t pid, std::shared_ptr<ProcessObject> process) {
    try {
        std::thread([pid, process = std::move(process)] {
            int status = 0;
            pid_t reaped = 0;
            // A signal handled on this thread can interrupt waitpid with EINTR while the child
            // still runs, so the wait is taken up again.
            do {
                reaped = waitpid(pid, &status, 0);
            } while (reaped < 0 && errno == EINTR);
            // Someone else reaped it: the code is lost, but waiters still wake.
            if (process)
                process->ended(reaped == pid ? exitCodeOf(status) : static_cast<DWORD>(-1));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child runs on unobserved.
    }
}

// Where looking for a program ended.
struct Lookup {
    LONG error = ERROR_SUCCESS; // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND otherwise
    std::string path;
};

// stat follows symbolic links, so a link to a regular file counts. Any stat failure reads as "no",
// and execute permission is not tested here.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Yields "Setup" for "Setup.EXE", and nothing for a name without the ending. A bare ".exe" is
// refused too, since stripping it would leave an empty name.
std::optional<std::string> withoutExe(const std::string& name) {
    constexpr std::string_view exe = ".exe";
    if (name.size() <= exe.size())
        return std::nullopt;
    const std::string_view tail = std::string_view(name).substr(name.size() - exe.size());
    if (!equalsIgnoringCase(tail, exe))
        return std::nullopt;
    return name.substr(0, name.size() - exe.size());
}

// A file named by path (no search).
Lookup lookUpPath(const std::string& path) {
    if (isRegularFile(path))
        return {ERROR_SUCCESS, path};
    if (auto stripped = withoutExe(path); stripped && isRegularFile(*stripped))
        return {ERROR_SUCCESS, *stripped};
    // Tells a missing file from a missing folder. A path without a folder part has an empty
    // parent, meaning the current directory, which counts as existing.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const bool parentExists = parent.empty() || isDirectory(parent.string());
    return {parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, {}};
}

// The running program's own folder comes first, then the PATH entries in their order; callers take
// the first match. If the link cannot be read, PATH alone is used.
std::vector<std::string> searchDirectories() {
    std::vector<std::string> dirs;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        dirs.push_back(self.parent_path().string());
    const char* path = std::getenv("PATH");
    std::string_view entries = path ? path : "";
    while (!entries.empty()) {
        const std::size_t colon = entries.find(':');
        const std::string_view entry = entries.substr(0, colon);
        // Empty entries are dropped, not taken as the current directory: "/usr/bin::/bin" adds two
        // folders.
        if (!entry.empty())
            dirs.emplace_back(entry);
        entries = colon == std::string_view::npos ? std::string_view{} : entries.substr(colon + 1);
    }
    return dirs;
}

// A program named on a command line: a path if it holds a '/', else searched.
Lookup lookUpProgram(const std::string& name) {
    if (name.empty())
        return {ERROR_FILE_NOT_FOUND, {}};
    if (name.find('/') != std::string::npos)
        return lookUpPath(name);
    const std::optional<std::string> stripped = withoutExe(name);
    // Both spellings are tried in one folder before the next, so "tool" in an earlier folder wins
    // over "tool.exe" in a later one.
    for (const std::string& dir : searchDirectories()) {
        if (std::string candidate = dir + '/' + name; isRegularFile(candidate))
            return {ERROR_SUCCESS, candidate};
        if (stripped) {
            if (std::string candidate = dir + '/' + *stripped; isRegularFile(candidate))
                return {ERROR_SUCCESS, candidate};
        }
    }
    return {ERROR_FILE_NOT_FOUND, {}};
}

// What to run: the file, and the argv it gets.
struct Launch {
    LONG error = ERROR_SUCCESS;
    std::string path;
    std::vector<std::string> argv;
};

Launch launchFromCommandLine(std::string_view line) {
    const ProgramName program = splitProgramName(line);
    if (program.name.empty() && !program.quoted)
        return {ERROR_FILE_NOT_FOUND, {}, {}};
    auto launch = [](std::string name, const Lookup& found, std::string_view rest) {
        Launch result{ERROR_SUCCESS, found.path, {std::move(name)}};
        for (std::string& arg : splitArguments(rest))
            result.argv.push_back(std::move(arg));
        return result;
    };
    if (program.quoted) {
        const Lookup found = lookUpProgram(program.name);
        if (found.error != ERROR_SUCCESS)
            return {found.error, {}, {}};
        return launch(program.name, found, program.rest);
    }
    // Unquoted: each blank run after the name ends a longer candidate.
    const std::size_t start = line.size() - program.rest.size() - program.name.size();
    // For "/opt/my app/run -x" with the name "/opt/my", start is 0 and end is 7. If that file is
    // not found, end moves to 15 and "/opt/my app/run" is tried; once found, it becomes argv[0]
    // whole and " -x" is split into arguments.
    LONG firstError = ERROR_SUCCESS;
    std::size_t end = start + program.name.size();
    for (;;) {
        std::string name(line.substr(start, end - start));
        const Lookup found = lookUpProgram(name);
        if (found.error == ERROR_SUCCESS)
            return launch(std::move(name), found, line.substr(end));
        // The shortest candidate's error is the one reported if all fail; later ones already
        // contain what may be arguments.
        if (firstError == ERROR_SUCCESS)
            firstError = found.error;
        while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
            ++end;
        // Only blanks were left, so no longer candidate exists. This check also ends the loop.
        if (end == line.size())
            return {firstError, {}, {}};
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
    }
}

// Starts the program without a shell; returns 0 or the errno of the failed start.
int spawn(const Launch& launch, ChildStart start, pid_t& pid) {
    // start is a by-value copy, so the caller's settings stay unchanged while path and argv are
    // filled in.
    start.path = launch.path;
    start.argv = launch.argv;
    const ChildStarted started = startChild(start);
    pid = started.pid;
    return started.error;
}

LONG errorOfCreateProcess(int err) {
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
    case EISDIR:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// WinExec speaks the older, smaller set of codes below 32.
UINT resultOfWinExec(LONG createProcessError) {
    // Each result stays below 32, the range in which WinExec's callers see failure; the full code
    // is left in SetLastError.
    switch (createProcessError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return static_cast<UINT>(createProcessError);
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_EXE_FORMAT:
        return ERROR_BAD_FORMAT;
    default:
        return 0;
    }
}

// An ANSI environment block as an envp array over its own storage.
struct Environment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;

    // The block is a run of null-terminated strings closed by an empty one: "A=1\0B=2\0\0" gives
    // two entries and three pointers, the last null.
    explicit Environment(const char* block) {
        for (const char* entry = block; *entry; entry += std::char_traits<char>::length(entry) + 1)
            entries.emplace_back(entry);
        // Pointers are taken only once entries is complete, since growing the vector can move the
        // strings. For the same reason a copied Environment would point into the original's
        // storage.
        for (std::string& entry : entries)
            pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
};

} // namespace
} // namespace orv

UINT WinExec(LPCSTR cmdLine, UINT /*show*/) {
    if (!cmdLine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const orv::Launch launch = orv::launchFromCommandLine(cmdLine);
    if (launch.error != ERROR_SUCCESS) {
        SetLastError(launch.error);
        return orv::resultOfWinExec(launch.error);
    }
    pid_t pid = 0;
    if (int err = orv::spawn(launch, {.newSession = true}, pid); err != 0) {
        const LONG error = orv::errorOfCreateProcess(err);
        SetLastError(error);
        return orv::resultOfWinExec(error);
    }
    orv::reapWhenEnded(pid, nullptr);
    // Any value above 31 means success to WinExec's callers.
    return 33;
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void* /*processAttributes*/,
                    void* /*threadAttributes*/, BOOL /*inheritHandles*/, DWORD /*creationFlags*/,
                    void* environment, LPCSTR currentDirectory, STARTUPINFOA* /*startupInfo*/,
                    PROCESS_INFORMATION* processInformation) {
    auto fail = [](LONG error) {
        SetLastError(error);
        return FALSE;
    };
    if (!processInformation)
        return fail(ERROR_INVALID_PARAMETER);

    orv::Launch launch;
    if (applicationName && *applicationName) {
        // An application name is taken as a path and never searched for in PATH. The command line
        // then supplies only argv, and its first word does not choose the file.
        const orv::Lookup found = orv::lookUpPath(applicationName);
        if (found.error != ERROR_SUCCESS)
            return fail(found.error);
        launch.path = found.path;
        if (commandLine)
            launch.argv = orv::splitCommandLine(commandLine);
        // A missing or blank command line still leaves the program an argv[0].
        if (launch.argv.empty())
            launch.argv.emplace_back(applicationName);
    } else if (commandLine) {
        launch = orv::launchFromCommandLine(commandLine);
        if (launch.error != ERROR_SUCCESS)
            return fail(launch.error);
    } else {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Tested before the start, so a bad directory gets its own error code and no child is created.
    if (currentDirectory && !orv::isDirectory(currentDirectory))
        return fail(ERROR_DIRECTORY);

    // Declared out here because start holds raw pointers into it, which must stay valid until
    // spawn returns. emplace builds it in place, without a copy.
    std::optional<orv::Environment> childEnvironment;
    if (environment)
        childEnvironment.emplace(static_cast<const char*>(environment));
    const orv::ChildStart start{
        .environment = childEnvironment ? childEnvironment->pointers.data() : nullptr,
        .directory = currentDirectory,
    };
    pid_t pid = 0;
    if (int err = orv::spawn(launch, start, pid); err != 0)
        return fail(orv::errorOfCreateProcess(err));

    auto process = std::make_shared<orv::ProcessObject>(pid);
    // The reaper keeps its own reference, so the object lives until the child ends even if both
    // handles are closed first. A child that ends before the handles exist is not missed either,
    // as the object stays signalled.
    orv::reapWhenEnded(pid, process);
    // A process's main thread ends with it; both handles name the same object.
    processInformation->hThread = orv::makeHandle(process);
    // The two handles have different values, and the caller closes each one.
    processInformation->hProcess = orv::makeHandle(std::move(process));
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

// Gives STILL_ACTIVE while the child runs. A handle to another kind of object, such as an event,
// fails the type check and is reported as invalid.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto object = orv::objectFromHandle<orv::ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->exitCode();
    return TRUE;
}

// The number stays readable through the handle after the child has ended, but by then the system
// may have given it to another process.
DWORD GetProcessId(HANDLE process) {
    auto object = orv::objectFromHandle<orv::ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(object->pid());
}
