#include "platform/win32/services.h"

#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "platform/win32/systemd_unit.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Registers Lanvox as a program-backed service and WZCSVC as one with a run
// state only, as the install tool does.
std::string servicesText(const std::string& lanvoxProgram) {
    // The program path goes into a quoted value unescaped, so it must hold no quotes or
    // backslashes. The service path has its backslashes doubled twice, once for C++ and once for
    // the REGEDIT4 text, and reads back with single ones.
    return "REGEDIT4\n\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Lanvox]\n"
           "\"Type\"=dword:00000001\n\"Start\"=dword:00000003\n\"ErrorControl\"=dword:00000001\n"
           "\"ImagePath\"=\"" +
           lanvoxProgram +
           "\"\n\"DisplayName\"=\"Lanvox packet driver\"\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WZCSVC]\n"
           "\"Type\"=dword:00000020\n\"Start\"=dword:00000003\n\"ErrorControl\"=dword:00000001\n"
           "\"ImagePath\"=\"%SystemRoot%\\\\System32\\\\svchost.exe -k netsvcs\"\n"
           "\"Group\"=\"TDI\"\n\"Tag\"=dword:00000007\n"
           "\"DependOnService\"=hex(7):52,70,63,53,73,00,4e,64,69,73,75,69,6f,00,00\n"
           "\"ObjectName\"=\"LocalSystem\"\n\"DisplayName\"=\"Wireless Zero Configuration\"\n";
}

// The build must have put fake_service and orvreg into ORV_BIN_DIR before these cases run.
const std::string kFakeService = std::string(ORV_BIN_DIR) + "/fake_service";

class ServiceControl : public testing::Test {
protected:
    orv::test::TempRoot root;

    // Registered by the registry tool in a process of its own, so that this
    // process holds no hive connection that a fork could carry.
    void SetUp() override {
        const auto file = root.path() / "services.reg";
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before orvreg reads it.
        std::ofstream(file) << servicesText(kFakeService);
        // Neither path is quoted for the shell, so both must be free of spaces and special
        // characters.
        const std::string command = std::string(ORV_BIN_DIR) + "/orvreg import " + file.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override {
        // Leave no service process behind.
        if (SC_HANDLE service = open("Lanvox", SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS status;
            // The result is ignored because stopping a service that is not running merely fails.
            // The case that restarts a killed service leaves it running and depends on this call.
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            CloseServiceHandle(service);
        }
    }
    // Closes the manager before returning, since a service handle stays usable without it. The
    // caller owns the result, and a null does not tell which of the two opens failed.
    static SC_HANDLE open(const char* name, DWORD rights) {
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager)
            return nullptr;
        SC_HANDLE service = OpenServiceA(manager, name, rights);
        CloseServiceHandle(manager);
        return service;
    }
    static DWORD state(SC_HANDLE service) {
        // Zeroed so that a failed query returns 0, which is none of the service states, instead of
        // a leftover value that might look right.
        SERVICE_STATUS status{};
        EXPECT_TRUE(QueryServiceStatus(service, &status));
        return status.dwCurrentState;
    }
};

// Walks each service through the whole cycle, with the wrong request at both ends: stopping while
// stopped and starting while running must fail with their own error codes and leave the state
// alone.
TEST_F(ServiceControl, StartAndStopBothKindsOfService) {
    for (const char* name : {"Lanvox", "WZCSVC"}) {
        SCOPED_TRACE(name);
        SC_HANDLE service = open(name, SERVICE_ALL_ACCESS);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(state(service), SERVICE_STOPPED);
        SERVICE_STATUS status{};
        EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
        EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

        ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
        EXPECT_EQ(state(service), SERVICE_RUNNING);
        EXPECT_FALSE(StartServiceA(service, 0, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

        // Another handle, as another program would open it, sees the same state.
        SC_HANDLE other = open(name, SERVICE_QUERY_STATUS);
        EXPECT_EQ(state(other), SERVICE_RUNNING);

        ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
        // The stop is complete when the call returns. No pending state is reported, so the checks
        // need no waiting loop.
        EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
        EXPECT_EQ(state(other), SERVICE_STOPPED);
        CloseServiceHandle(other);
        CloseServiceHandle(service);
    }
}

TEST_F(ServiceControl, AServiceProcessThatDiesIsNoLongerRunning) {
    SC_HANDLE service = open("Lanvox", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(StartServiceA(service, 0, nullptr));
    // The service runs on its own: find it by the lock it holds and kill it.
    const int lockFd = ::open((root.path() / "machine/services/Lanvox.lock").c_str(), O_RDONLY);
    ASSERT_GE(lockFd, 0);
    // F_GETLK reports a lock that would block the one described here. A write lock conflicts with
    // both kinds, and the zeroed range means the whole file. If nobody holds a lock, l_pid stays 0
    // and the check below stops the case before kill, where 0 would signal the whole process
    // group.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(lockFd, F_GETLK, &probe), 0);
    ::close(lockFd);
    const pid_t pid = probe.l_pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // The signal is sent before the process is gone, so the state is polled: at most 500 tries of
    // 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && state(service) == SERVICE_RUNNING; ++i)
        usleep(10000);
    EXPECT_EQ(state(service), SERVICE_STOPPED);
    EXPECT_TRUE(StartServiceA(service, 0, nullptr)) << "it can be started again";
    CloseServiceHandle(service);
}

// Follows the usual read, change and write-back sequence: ask for the size, read the
// configuration, pass each field back with one of them replaced, then read again into a second
// buffer to see that the others survived.
TEST_F(ServiceControl, ConfigurationQueriedAndPassedBackChangesOnlyTheStartType) {
    SC_HANDLE service = open("WZCSVC", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    DWORD needed = 0;
    EXPECT_FALSE(QueryServiceConfigA(service, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The strings are stored behind the structure in the same buffer, so the size must exceed the
    // structure alone.
    ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGA));
    // One byte less than the reported size must be refused as well, which shows that the size is
    // an exact need and not an estimate.
    std::vector<BYTE> small(needed - 1, 0xEE);
    small.push_back(0xEE);
    EXPECT_FALSE(QueryServiceConfigA(
        service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(small.data()), needed - 1, &needed));

    // A plain byte array need not be aligned for the structure read through it, hence alignas. The
    // string pointers in config lead into this array, so it must live until the change call below
    // is done.
    alignas(QUERY_SERVICE_CONFIGA) BYTE buffer[1000];
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
    ASSERT_TRUE(QueryServiceConfigA(service, config, sizeof buffer, &needed));
    EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
    EXPECT_STREQ(config->lpBinaryPathName, "%SystemRoot%\\System32\\svchost.exe -k netsvcs");
    EXPECT_STREQ(config->lpLoadOrderGroup, "TDI");
    EXPECT_EQ(config->dwTagId, 7u);
    // The list has a NUL after each name and one more at the end, 6 + 8 + 1 = 15 bytes. A plain
    // string comparison would stop after "RpcSs".
    EXPECT_EQ(std::string(config->lpDependencies, 15), std::string("RpcSs\0Ndisuio\0\0", 15));

    // The start type is the one field that differs from what was read. The null stands in the
    // password's place and means no change.
    ASSERT_TRUE(ChangeServiceConfigA(
        service, config->dwServiceType, SERVICE_AUTO_START, config->dwErrorControl,
        config->lpBinaryPathName, config->lpLoadOrderGroup, &config->dwTagId,
        config->lpDependencies, config->lpServiceStartName, nullptr, config->lpDisplayName));
    alignas(QUERY_SERVICE_CONFIGA) BYTE after[1000];
    auto* changed = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(after);
    ASSERT_TRUE(QueryServiceConfigA(service, changed, sizeof after, &needed));
    EXPECT_EQ(changed->dwStartType, SERVICE_AUTO_START);
    EXPECT_EQ(changed->dwServiceType, 0x20u);
    EXPECT_STREQ(changed->lpBinaryPathName, "%SystemRoot%\\System32\\svchost.exe -k netsvcs");
    EXPECT_STREQ(changed->lpLoadOrderGroup, "TDI");
    EXPECT_EQ(std::string(changed->lpDependencies, 15), std::string("RpcSs\0Ndisuio\0\0", 15));
    EXPECT_STREQ(changed->lpServiceStartName, "LocalSystem");
    EXPECT_STREQ(changed->lpDisplayName, "Wireless Zero Configuration");

    // SERVICE_NO_CHANGE and null leave a field as it is, so this call disables the service and
    // touches nothing else. The start that follows must then be refused for that reason.
    EXPECT_TRUE(ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_DISABLED,
                                     SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr));
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    // Start types run from 0 to 4, so 9 must be rejected.
    EXPECT_FALSE(ChangeServiceConfigA(service, SERVICE_NO_CHANGE, 9, SERVICE_NO_CHANGE, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    CloseServiceHandle(service);
}

TEST_F(ServiceControl, BadHandlesNamesAndRights) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OpenServiceA(manager, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // Lanvox is registered, so this fails only if the text is taken as a name and not followed as
    // a registry path.
    EXPECT_EQ(OpenServiceA(manager, "..\\Lanvox", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(OpenSCManagerA("\\\\elsewhere", nullptr, SC_MANAGER_CONNECT), nullptr);

    // Rights belong to the handle, not to the caller: the same user could have asked for more, yet
    // this handle may only query.
    SC_HANDLE queryOnly = OpenServiceA(manager, "WZCSVC", SERVICE_QUERY_STATUS);
    ASSERT_NE(queryOnly, nullptr);
    EXPECT_FALSE(StartServiceA(queryOnly, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "not opened to start";
    EXPECT_FALSE(StartServiceA(manager, 0, nullptr)) << "a manager is not a service";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SERVICE_STATUS status;
    EXPECT_FALSE(ControlService(queryOnly, 77, &status));
    CloseServiceHandle(queryOnly);
    // The first close makes the handle invalid, so a second one must report failure instead of
    // succeeding again.
    EXPECT_FALSE(CloseServiceHandle(queryOnly));
    CloseServiceHandle(manager);
}

TEST_F(ServiceControl, OnlyAnAdministratorStartsStopsAndChanges) {
    // Done before the fork so that the child runs under the restriction as well.
    root.denyHiveWrites();
    // Root may do anything, so the checks run as an ordinary user where they can.
    const pid_t pid = fork();
    // The child leaves through _exit, so it runs neither the fixture's clean-up nor the remaining
    // tests. Each exit code from 10 to 14 names the check that failed.
    if (pid == 0) {
        // The group is changed first, because after setuid the process would no longer have the
        // right to change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        if (OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) ||
            GetLastError() != ERROR_ACCESS_DENIED)
            _exit(11);
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager)
            _exit(12);
        // Each right is asked for by itself, so one that is wrongly granted cannot hide behind
        // another that is denied.
        for (DWORD rights :
             {SERVICE_START, SERVICE_STOP, SERVICE_CHANGE_CONFIG, SERVICE_ALL_ACCESS})
            if (OpenServiceA(manager, "Lanvox", rights) || GetLastError() != ERROR_ACCESS_DENIED)
                _exit(13);
        // Reading must still work for an ordinary user. Without this check, a build that refuses
        // everybody would pass.
        SC_HANDLE service =
            OpenServiceA(manager, "Lanvox", SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
        SERVICE_STATUS status{};
        if (!service || !QueryServiceStatus(service, &status) ||
            status.dwCurrentState != SERVICE_STOPPED)
            _exit(14);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code sits in the second byte of the wait status, so 13 arrives as 3328 and the
    // division gives 13 back. A child killed by a signal fails the WIFEXITED half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed check " << status / 256;
}

} // namespace

// An installed machine that systemd runs: the packet service is the unit
// lanvox.service. A stand-in systemctl keeps the unit's state in a file and
// logs each call; the service control must ask it, and never run the
// service's program itself.
class ServiceControlUnderSystemd : public ServiceControl {
protected:
    std::filesystem::path systemd;

    void SetUp() override {
        systemd = root.path() / "systemd";
        const auto installed = root.path() / "usr/libexec/orvwake";
        std::filesystem::create_directories(systemd / "run");
        std::filesystem::create_directories(systemd / "units");
        std::filesystem::create_directories(installed);
        std::ofstream(systemd / "units/lanvox.service") << "[Service]\n";
        std::filesystem::copy_file(kFakeService, installed / "lanvoxd");
        std::ofstream(systemd / "state") << "inactive\n";
        const auto script = systemd / "systemctl";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "echo \"$*\" >> '" << (systemd / "calls").string() << "'\n"
                                 "state='" << (systemd / "state").string() << "'\n"
                                 "case \"$1\" in\n"
                                 "is-active) grep -qx active \"$state\" ;;\n"
                                 "start) [ -e '" << (systemd / "refuse").string()
                              << "' ] && exit 4; echo active > \"$state\" ;;\n"
                                 "stop) echo inactive > \"$state\" ;;\n"
                                 "*) exit 2 ;;\n"
                                 "esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        orv::systemd::setLayoutForTesting({systemd / "run", {systemd / "units"}, {script}});

        const auto file = root.path() / "services.reg";
        std::ofstream(file) << servicesText((installed / "lanvoxd").string());
        const std::string command = std::string(ORV_BIN_DIR) + "/orvreg import " + file.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override {
        ServiceControl::TearDown();
        orv::systemd::setLayoutForTesting({});
    }
    void setUnit(const char* state) { std::ofstream(systemd / "state") << state << "\n"; }
    std::string calls() const {
        std::ifstream in(systemd / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool programEverRan() const {
        return std::filesystem::exists(root.path() / "machine/services/Lanvox.lock");
    }
};

TEST_F(ServiceControlUnderSystemd, TheRunningUnitIsRunningAndNoSecondCopyStarts) {
    setUnit("active");
    SC_HANDLE service = open("Lanvox", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(state(service), SERVICE_RUNNING);
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_EQ(calls().find("start"), std::string::npos) << calls();
    EXPECT_FALSE(programEverRan());
    CloseServiceHandle(service);
}

TEST_F(ServiceControlUnderSystemd, StartingAndStoppingAskSystemd) {
    SC_HANDLE service = open("Lanvox", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(state(service), SERVICE_STOPPED);
    ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
    EXPECT_NE(calls().find("start --no-ask-password lanvox.service"), std::string::npos) << calls();
    EXPECT_EQ(state(service), SERVICE_RUNNING);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_NE(calls().find("stop --no-ask-password lanvox.service"), std::string::npos) << calls();

    // systemd refuses a user who may not start it: refused here too, and
    // nothing is run instead.
    std::ofstream(systemd / "refuse") << "";
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(state(service), SERVICE_STOPPED);
    EXPECT_FALSE(programEverRan());
    CloseServiceHandle(service);
}

TEST_F(ServiceControlUnderSystemd, WithoutSystemdOrItsUnitTheProgramRunsAsBefore) {
    for (const bool booted : {false, true}) {
        SCOPED_TRACE(booted ? "booted, no unit" : "not booted");
        std::filesystem::remove(systemd / "units/lanvox.service");
        if (!booted)
            std::filesystem::remove(systemd / "run");
        else
            std::filesystem::create_directories(systemd / "run");
        setUnit("active"); // what systemctl would say is not asked
        SC_HANDLE service = open("Lanvox", SERVICE_ALL_ACCESS);
        EXPECT_EQ(state(service), SERVICE_STOPPED);
        ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
        EXPECT_TRUE(programEverRan());
        SERVICE_STATUS status{};
        EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
        CloseServiceHandle(service);
    }
    EXPECT_EQ(calls(), "");
}
