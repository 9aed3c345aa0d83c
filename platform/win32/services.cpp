#include "platform/win32/services.h"

#include "platform/win32/child_start.h"
#include "platform/win32/last_error.h"
#include "platform/foundation/machine_root.h"
#include "platform/foundation/owned_files.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/systemd_unit.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct SC_HANDLE__ {
    bool isManager;
    std::string service;
    DWORD access;
};

namespace orv {

namespace {

constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kStopWait = std::chrono::seconds(5);

BOOL failWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::mutex g_handlesMutex;
std::set<SC_HANDLE> g_handles;

std::optional<SC_HANDLE__> handleData(SC_HANDLE handle) {
    std::lock_guard lock(g_handlesMutex);
    if (!g_handles.contains(handle))
        return std::nullopt;
    return *handle;
}

SC_HANDLE newHandle(SC_HANDLE__ data) {
    auto* handle = new SC_HANDLE__(std::move(data));
    std::lock_guard lock(g_handlesMutex);
    g_handles.insert(handle);
    return handle;
}

// An administrator may write the machine's hive (its system store, root's
// alone on an installed machine).
bool isAdministrator() {
    const std::filesystem::path hive = reg::hiveFilePath(HKEY_LOCAL_MACHINE);
    if (::access(hive.c_str(), F_OK) == 0)
        return ::access(hive.c_str(), W_OK) == 0;
    return ::access(hive.parent_path().c_str(), W_OK) == 0;
}

// --- Configuration ------------------------------------------------------------------------

struct Config {
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD start = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;
    std::string imagePath;
    std::string group;
    DWORD tag = 0;
    std::string dependencies; // multi-string, ends with an empty string
    std::string objectName;
    std::string displayName;
};

std::string keyOf(const std::string& service) {
    return std::string(kServicesKey) + "\\" + service;
}

std::optional<std::string> readValue(HKEY key, const char* name) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::string readText(HKEY key, const char* name) {
    std::string text = readValue(key, name).value_or("");
    return text.substr(0, text.find('\0'));
}

DWORD readNumber(HKEY key, const char* name, DWORD fallback) {
    const auto data = readValue(key, name);
    if (!data || data->size() != sizeof(DWORD))
        return fallback;
    DWORD number;
    std::memcpy(&number, data->data(), sizeof number);
    return number;
}

std::optional<Config> readConfig(const std::string& service) {
    const RegKey held = RegKey::openForReading(HKEY_LOCAL_MACHINE, keyOf(service));
    if (!held)
        return std::nullopt;
    const HKEY key = held.get();
    Config config;
    config.type = readNumber(key, "Type", config.type);
    config.start = readNumber(key, "Start", config.start);
    config.errorControl = readNumber(key, "ErrorControl", config.errorControl);
    config.imagePath = readText(key, "ImagePath");
    config.group = readText(key, "Group");
    config.tag = readNumber(key, "Tag", 0);
    config.dependencies = readValue(key, "DependOnService").value_or("");
    // Always end the list with an empty string, however it was stored.
    while (!config.dependencies.empty() && config.dependencies.back() == '\0')
        config.dependencies.pop_back();
    config.dependencies +=
        config.dependencies.empty() ? std::string(1, '\0') : std::string(2, '\0');
    config.objectName = readText(key, "ObjectName");
    config.displayName = readText(key, "DisplayName");
    return config;
}

// --- Run state ------------------------------------------------------------------------------

// The run state lives in <root>/services, where the administrator's rights
// must never follow a link that the machine root's owner planted: every step
// goes through platform/foundation/owned_files.h, and what was removed is said on stderr.
void report(const std::filesystem::path& path, const owned::Opened& opened) {
    if (!opened.replaced.empty())
        std::cerr << "service control: " << path.string() << " was " << opened.replaced
                  << ": removed it, never followed, and made a new one" << std::endl;
    if (!opened.error.empty())
        std::cerr << "service control: " << path.string() << ": " << opened.error << std::endl;
}

// The run-state directory, made when asked for (an administrator's step);
// not valid when it cannot be had.
owned::Fd runDirectory(bool make) {
    const owned::Opened root = owned::directoryAt(machineRoot().string());
    if (!root.fd.valid())
        return {};
    if (!make)
        return owned::existingSubdirectory(root.fd.get(), "services");
    owned::Opened directory = owned::subdirectory(root.fd.get(), "services", 0755);
    report(machineRoot() / "services", directory);
    return std::move(directory.fd);
}

// A run-state file, made or taken as the caller's own.
owned::Fd openRunFile(const owned::Fd& directory, const std::string& service, const char* suffix,
                      int access) {
    if (!directory.valid())
        return {};
    owned::Opened file = owned::file(directory.get(), (service + suffix).c_str(), access, 0644);
    report(machineRoot() / "services" / (service + suffix), file);
    return std::move(file.fd);
}

bool runFileExists(const std::string& service, const char* suffix) {
    const owned::Fd directory = runDirectory(false);
    return directory.valid() &&
           owned::existingFile(directory.get(), (service + suffix).c_str()).valid();
}

// Whether a program file, and each directory above it, is changeable only by
// root or the caller: an administrator runs it, so no one else may choose
// what it is.
bool trustedProgramFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    for (std::filesystem::path at = path;; at = at.parent_path()) {
        if (::stat(at.c_str(), &info) != 0)
            return false;
        const bool owner = info.st_uid == 0 || info.st_uid == ::geteuid();
        // In a sticky directory (/tmp) others cannot rename what is not theirs.
        const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX);
        if (!owner || (!sticky && (info.st_mode & (S_IWGRP | S_IWOTH))))
            return false;
        if (at == at.parent_path())
            return true;
    }
}

// The program that runs the service, when its ImagePath names one that may
// be run: an absolute path to an executable file that no one but root or the
// caller could have changed (see trustedProgramFile).
std::optional<std::string> programOf(const Config& config) {
    const std::filesystem::path path = config.imagePath;
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error) ||
        ::access(path.c_str(), X_OK) != 0 || !trustedProgramFile(path))
        return std::nullopt;
    return path.string();
}

// Whether the process `pid` runs `program` (also when an upgrade has replaced
// the file since it started).
bool runsProgram(pid_t pid, const std::string& program) {
    if (pid <= 0)
        return false;
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    std::string running(target, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    if (running.ends_with(deleted))
        running.resize(running.size() - deleted.size());
    std::error_code ignored;
    return running == program ||
           std::filesystem::weakly_canonical(program, ignored).string() == running;
}

// The process that holds the service's lock, or 0 when none does.
pid_t lockHolder(const std::string& service) {
    const owned::Fd directory = runDirectory(false);
    if (!directory.valid())
        return 0;
    const owned::Fd fd = owned::existingFile(directory.get(), (service + ".lock").c_str());
    if (!fd.valid())
        return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    // A lock of an open file description reports -1: no process of ours
    // (the service holds a process lock), and never a pid to signal.
    return held && probe.l_pid > 0 ? probe.l_pid : 0;
}

// The systemd unit that runs the service on this machine, if one does.
std::optional<std::string> unitOf(const std::string& service, const Config& config) {
    const auto program = programOf(config);
    return program ? systemd::unitOf(service, *program) : std::nullopt;
}

bool isRunning(const std::string& service, const Config& config) {
    if (const auto unit = unitOf(service, config))
        return systemd::isActive(*unit);
    if (programOf(config))
        return lockHolder(service) != 0;
    return runFileExists(service, ".running");
}

DWORD startProgram(const std::string& service, const std::string& program, DWORD argc,
                   LPCSTR* argv) {
    const owned::Fd directory = runDirectory(true);
    const int lockFd = openRunFile(directory, service, ".lock", O_RDWR).release();
    const int logFd = openRunFile(directory, service, ".log", O_WRONLY | O_APPEND).release();
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ready[2] = {-1, -1};
    if (lockFd < 0 || logFd < 0 || nullFd < 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
        for (int fd : {lockFd, logFd, nullFd, ready[0], ready[1]})
            if (fd >= 0)
                ::close(fd);
        return ERROR_ACCESS_DENIED;
    }

    ChildStart start;
    start.path = program;
    start.argv.push_back(program);
    for (DWORD i = 0; i < argc; ++i)
        start.argv.emplace_back(argv && argv[i] ? argv[i] : "");
    std::vector<std::string> environment{"ORV_SERVICE_READY_FD=4"};
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ORV_SERVICE_READY_FD=", 21) != 0)
            environment.emplace_back(*entry);
    std::vector<char*> childEnv;
    for (auto& entry : environment)
        childEnv.push_back(entry.data());
    childEnv.push_back(nullptr);
    start.environment = childEnv.data();
    // Standard input from /dev/null, output and error to the log, the lock
    // file as 3 (locked by the service itself: a record lock goes when any
    // descriptor of its file is closed, so 3 is the only one it keeps) and
    // the ready pipe as 4.
    start.descriptors = {nullFd, logFd, logFd, lockFd, ready[1]};
    start.lockDescriptor = 3;
    // A session of its own, and no parent to reap it: the service outlives
    // whoever started it.
    start.detached = true;
    const ChildStarted started = startChild(start);
    ::close(ready[1]);
    ::close(lockFd);
    ::close(logFd);
    ::close(nullFd);
    if (!started.forked) {
        ::close(ready[0]);
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    // Ready when the service says so, or gives up its end of the pipe.
    pollfd wait{ready[0], POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kStartWait).count()));
    ::close(ready[0]);
    return lockHolder(service) != 0 ? ERROR_SUCCESS : ERROR_SERVICE_REQUEST_TIMEOUT;
}

// Signals only a positive pid that holds the lock and runs the service's
// program: a lock another process took on a planted file names no victim.
DWORD stopProgram(const std::string& service, const std::string& program) {
    const pid_t pid = lockHolder(service);
    if (pid <= 0)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (!runsProgram(pid, program)) {
        std::cerr << "service control: the lock of " << service << " is held by process " << pid
                  << ", which does not run " << program << ": not signalled\n";
        return ERROR_ACCESS_DENIED;
    }
    if (::kill(pid, SIGTERM) != 0)
        return errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_SERVICE_NOT_ACTIVE;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (lockHolder(service) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return lockHolder(service) != 0 ? ERROR_SERVICE_REQUEST_TIMEOUT : ERROR_SUCCESS;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ERROR_SUCCESS;
}

void fillStatus(const std::string& service, const Config& config, SERVICE_STATUS& status) {
    const bool running = isRunning(service, config);
    status = {};
    status.dwServiceType = config.type;
    status.dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
    status.dwControlsAccepted = running ? SERVICE_ACCEPT_STOP : 0;
}

// The service a handle names, with the rights it must have been opened with.
std::optional<SC_HANDLE__> serviceHandle(SC_HANDLE handle, DWORD rights) {
    const auto data = handleData(handle);
    if (!data || data->isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    if ((data->access & rights) != rights) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return data;
}

// What a call on a service handle works on: the service and its configuration.
struct ServiceCall {
    SC_HANDLE__ service;
    Config config;
};

// The service a handle names and its configuration, for a call that needs
// `rights` (and, when it has one, its output `given`); nothing, the last
// error set, when the handle lacks the rights, the output is missing or the
// service is gone.
std::optional<ServiceCall> serviceCall(SC_HANDLE handle, DWORD rights, bool given = true) {
    auto service = serviceHandle(handle, rights);
    if (!service)
        return std::nullopt;
    if (!given) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    auto config = readConfig(service->service);
    if (!config) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return std::nullopt;
    }
    return ServiceCall{std::move(*service), std::move(*config)};
}

constexpr DWORD kManagerWriteRights =
    SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG;
constexpr DWORD kServiceWriteRights = SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP |
                                      SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;

} // namespace

} // namespace orv

using namespace orv;

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR, DWORD desired) {
    if (machine && *machine) {
        SetLastError(ERROR_NOT_SUPPORTED); // only the local machine
        return nullptr;
    }
    if ((desired & kManagerWriteRights) && !isAdministrator()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return newHandle({true, {}, desired});
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD desired) {
    const auto data = handleData(manager);
    if (!data || !data->isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name || !*name || std::strchr(name, '\\') || std::strchr(name, '/')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!readConfig(name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if ((desired & kServiceWriteRights) && !isAdministrator()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return newHandle({false, name, desired});
}

BOOL StartServiceA(SC_HANDLE handle, DWORD argc, LPCSTR* argv) {
    auto call = serviceCall(handle, SERVICE_START);
    if (!call)
        return FALSE;
    const auto* service = &call->service;
    const auto* config = &call->config;
    if (!isAdministrator())
        return failWith(ERROR_ACCESS_DENIED);
    if (config->start == SERVICE_DISABLED)
        return failWith(ERROR_SERVICE_DISABLED);
    if (isRunning(service->service, *config))
        return failWith(ERROR_SERVICE_ALREADY_RUNNING);
    // systemd's to start; it says whether the caller may.
    if (const auto unit = unitOf(service->service, *config))
        return systemd::start(*unit) ? TRUE : failWith(ERROR_ACCESS_DENIED);
    if (const auto program = programOf(*config)) {
        const DWORD status = startProgram(service->service, *program, argc, argv);
        return status == ERROR_SUCCESS ? TRUE : failWith(status);
    }
    if (!openRunFile(runDirectory(true), service->service, ".running", O_WRONLY).valid())
        return failWith(ERROR_ACCESS_DENIED);
    return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
    const DWORD rights = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                         : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                                  : 0;
    auto call = serviceCall(handle, rights, status != nullptr);
    if (!call)
        return FALSE;
    const auto* service = &call->service;
    const auto* config = &call->config;
    if (control == SERVICE_CONTROL_INTERROGATE) {
        fillStatus(service->service, *config, *status);
        return status->dwCurrentState == SERVICE_RUNNING ? TRUE
                                                         : failWith(ERROR_SERVICE_NOT_ACTIVE);
    }
    if (control != SERVICE_CONTROL_STOP)
        return failWith(ERROR_INVALID_SERVICE_CONTROL);
    if (!isAdministrator())
        return failWith(ERROR_ACCESS_DENIED);
    DWORD result = ERROR_SUCCESS;
    if (!isRunning(service->service, *config)) {
        result = ERROR_SERVICE_NOT_ACTIVE;
    } else if (const auto unit = unitOf(service->service, *config)) {
        result = systemd::stop(*unit) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    } else if (const auto program = programOf(*config)) {
        result = stopProgram(service->service, *program);
    } else {
        if (const owned::Fd directory = runDirectory(false); directory.valid())
            ::unlinkat(directory.get(), (service->service + ".running").c_str(), 0);
    }
    fillStatus(service->service, *config, *status);
    return result == ERROR_SUCCESS ? TRUE : failWith(result);
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS* status) {
    const auto call = serviceCall(handle, SERVICE_QUERY_STATUS, status != nullptr);
    if (!call)
        return FALSE;
    fillStatus(call->service.service, call->config, *status);
    return TRUE;
}

BOOL QueryServiceConfigA(SC_HANDLE handle, QUERY_SERVICE_CONFIGA* out, DWORD bufferSize,
                         DWORD* bytesNeeded) {
    auto call = serviceCall(handle, SERVICE_QUERY_CONFIG, bytesNeeded != nullptr);
    if (!call)
        return FALSE;
    const auto* config = &call->config;
    const std::string* texts[] = {&config->imagePath, &config->group, &config->objectName,
                                  &config->displayName};
    std::size_t needed = sizeof(QUERY_SERVICE_CONFIGA) + config->dependencies.size();
    for (const std::string* text : texts)
        needed += text->size() + 1;
    *bytesNeeded = static_cast<DWORD>(needed);
    if (!out || bufferSize < needed)
        return failWith(ERROR_INSUFFICIENT_BUFFER);

    char* cursor = reinterpret_cast<char*>(out) + sizeof(QUERY_SERVICE_CONFIGA);
    auto place = [&cursor](const std::string& text, bool terminate) {
        char* start = cursor;
        std::memcpy(cursor, text.data(), text.size());
        cursor += text.size();
        if (terminate)
            *cursor++ = '\0';
        return start;
    };
    out->dwServiceType = config->type;
    out->dwStartType = config->start;
    out->dwErrorControl = config->errorControl;
    out->dwTagId = config->tag;
    out->lpBinaryPathName = place(config->imagePath, true);
    out->lpLoadOrderGroup = place(config->group, true);
    out->lpDependencies = place(config->dependencies, false);
    out->lpServiceStartName = place(config->objectName, true);
    out->lpDisplayName = place(config->displayName, true);
    return TRUE;
}

BOOL ChangeServiceConfigA(SC_HANDLE handle, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCSTR binaryPathName, LPCSTR loadOrderGroup, DWORD* tagId,
                          LPCSTR dependencies, LPCSTR serviceStartName, LPCSTR,
                          LPCSTR displayName) {
    const auto service = serviceHandle(handle, SERVICE_CHANGE_CONFIG);
    if (!service)
        return FALSE;
    if (startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED)
        return failWith(ERROR_INVALID_PARAMETER);
    if (!isAdministrator())
        return failWith(ERROR_ACCESS_DENIED);

    reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    LONG status = transaction.status();
    RegKey held;
    if (status == ERROR_SUCCESS)
        held = RegKey::open(HKEY_LOCAL_MACHINE, keyOf(service->service), KEY_SET_VALUE, &status);
    if (status != ERROR_SUCCESS)
        return failWith(status == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST
                                                       : static_cast<DWORD>(status));
    const HKEY key = held.get();
    auto setNumber = [&](const char* name, DWORD value) {
        if (status == ERROR_SUCCESS && value != SERVICE_NO_CHANGE)
            status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                    sizeof value);
    };
    auto setText = [&](const char* name, LPCSTR text, DWORD type) {
        if (status != ERROR_SUCCESS || !text)
            return;
        std::size_t size = std::strlen(text) + 1;
        if (type == REG_MULTI_SZ) { // up to and including the empty string that ends it
            size = 0;
            while (text[size] != '\0')
                size += std::strlen(text + size) + 1;
            size += 1;
        }
        status = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>(size));
    };
    setNumber("Type", serviceType);
    setNumber("Start", startType);
    setNumber("ErrorControl", errorControl);
    setText("ImagePath", binaryPathName, REG_EXPAND_SZ);
    setText("Group", loadOrderGroup, REG_SZ);
    setText("DependOnService", dependencies, REG_MULTI_SZ);
    setText("ObjectName", serviceStartName, REG_SZ);
    setText("DisplayName", displayName, REG_SZ);
    held.reset(); // closed before the change commits
    if (status == ERROR_SUCCESS)
        status = transaction.commit();
    if (status != ERROR_SUCCESS)
        return failWith(static_cast<DWORD>(status));
    if (tagId)
        *tagId = readConfig(service->service).value_or(Config{}).tag;
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    std::lock_guard lock(g_handlesMutex);
    if (g_handles.erase(handle) == 0)
        return failWith(ERROR_INVALID_HANDLE);
    delete handle;
    return TRUE;
}
