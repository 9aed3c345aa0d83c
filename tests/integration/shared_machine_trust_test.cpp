// Trust on a shared machine, against the real tools and files: a machine
// root laid out as an installed one (root's, its member store shared with a
// group), a member of that group, a second member and a user outside it, each
// a uid and gid of this test's own (derived from its pid, in no account
// database, so nothing is left behind). Each case is an attack that a
// hostile local user tried, and that now fails.
#include "platform/foundation/hive_trust.h"
#include "platform/foundation/machine_root.h"
#include "lanvox/server.h"
#include "platform/lanvox/device_io.h"
#include "platform/lanvox/lanvox_device.h"
#include "platform/lanvox/lanvox_wire.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/services.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string rootSkipReason() {
    const char* ci = std::getenv("CI");
    if (::geteuid() == 0 || (ci && std::string(ci) == "true"))
        return {};
    return "needs root to lay out a machine root for other users (run as root, or with CI=true)";
}

// The test's users: uids and gids no account has, unique to this process.
struct User {
    uid_t uid;
    gid_t gid;
    bool member;
};
const gid_t kGroup = 300000 + static_cast<gid_t>(::getpid() % 50000) * 4;
const User kMember{kGroup + 1, kGroup + 1, true};
const User kSecondMember{kGroup + 2, kGroup + 2, true};
const User kOutsider{kGroup + 3, kGroup + 3, false};

// In a forked child: this process becomes kMember, in the group and no other.
bool becomeTheMember() {
    const gid_t groups[] = {kGroup};
    return ::setgroups(1, groups) == 0 && ::setgid(kMember.gid) == 0 && ::setuid(kMember.uid) == 0;
}

constexpr const char* kDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000";

struct ToolRun {
    int exit = -1;
    std::string output;
};

// Runs `command` (fixed words of this test) through the shell, as `user` or
// as root, with the test's roots; its output and error text together.
ToolRun runAs(const User* user, const fs::path& home, const std::string& command) {
    std::string line;
    if (user)
        line = "setpriv --reuid=" + std::to_string(user->uid) +
               " --regid=" + std::to_string(user->gid) +
               (user->member ? " --groups=" + std::to_string(kGroup) : " --clear-groups") + " ";
    line += "env ORV_USER_STATE=" + home.string() + " " + command + " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The packet service's socket, as its clients reach it.
sockaddr_un serviceAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = orv::lanvox::socketPath().string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

std::string tool(const char* name) {
    return std::string(ORV_BIN_DIR) + "/" + name;
}

std::string valueOf(const char* key, const char* name) {
    return orv::RegKey::open(HKEY_LOCAL_MACHINE, key).string(name).value_or("(none)");
}

class SharedMachine : public testing::Test {
protected:
    orv::test::TempRoot root;
    fs::path machine;

    void SetUp() override {
        if (const std::string why = rootSkipReason(); !why.empty())
            GTEST_SKIP() << why;
        machine = root.path() / "machine";
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        orv::devinstall::InstallRequest request;
        request.name = "orventa0";
        request.interfaceName = "lo";
        ASSERT_TRUE(orv::devinstall::install(request));
        const orv::RegKey suite = orv::RegKey::create(HKEY_LOCAL_MACHINE, "Software\\OrvWake");
        ASSERT_TRUE(suite);
        for (const char* name : {"OrvWCfg", "AdvCfgPath", "EapConfigFile"}) {
            const std::string text = "/usr/bin/" + std::string(name);
            ASSERT_EQ(RegSetValueExA(suite.get(), name, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.data()),
                                     static_cast<DWORD>(text.size())),
                      ERROR_SUCCESS);
        }
        const orv::RegKey driver = orv::RegKey::open(HKEY_LOCAL_MACHINE, kDriverKey + 5);
        ASSERT_TRUE(driver);
        const BYTE key[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
        ASSERT_EQ(RegSetValueExA(driver.get(), "WEPKey0", 0, REG_BINARY, key, sizeof key),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(driver.get(), "Profile0", 0, REG_BINARY, key, sizeof key),
                  ERROR_SUCCESS);

        // As the package lays it out: root's, the member store shared with the group.
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(machine.c_str(), 0755), 0);
        root.shareMemberStoreWith(kGroup);
        for (const User* user : {&kMember, &kSecondMember, &kOutsider}) {
            const fs::path home = homeOf(*user);
            fs::create_directories(home);
            ASSERT_EQ(::chown(home.c_str(), user->uid, user->gid), 0);
            ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        }
    }

    fs::path homeOf(const User& user) const {
        return root.path() / ("home-" + std::to_string(user.uid));
    }
    ToolRun as(const User& user, const std::string& command) const {
        return runAs(&user, homeOf(user), command);
    }
};

// What root, or another user's program, runs, loads or trusts.
TEST_F(SharedMachine, AMemberChangesNothingThatIsRunOrTrusted) {
    const struct {
        const char* key;
        const char* value;
    } rows[] = {
        {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Lanvox", "ImagePath"},
        {"HKLM\\Software\\OrvWake", "OrvWCfg"},
        {"HKLM\\Software\\OrvWake", "AdvCfgPath"},
        {"HKLM\\Software\\OrvWake", "EapConfigFile"},
        {kDriverKey, "NetCfgInstanceId"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const std::string before = valueOf(row.key + 5, row.value);
        const ToolRun run = as(kMember, tool("orvreg") + " add '" + row.key + "' /v " + row.value +
                                        " /d /tmp/planted-by-a-member /f");
        EXPECT_NE(run.exit, 0) << run.output;
        EXPECT_NE(run.output.find("access is denied"), std::string::npos) << run.output;
        EXPECT_EQ(valueOf(row.key + 5, row.value), before);
    }
    // Nor binds the privileged service to another interface.
    const ToolRun install = as(kMember, tool("orvdev") + " install wired0 lo");
    EXPECT_NE(install.exit, 0) << install.output;
    EXPECT_EQ(runAs(nullptr, root.path(), tool("orvdev") + " list").output.find("wired0"),
              std::string::npos);
}

TEST_F(SharedMachine, AMemberChangesTheAdaptersSettingsProfilesAndShowIcon) {
    for (const std::string& change :
         {std::string("'HKLM\\Software\\OrvWake' /v ShowIcon /d 0"),
          std::string("'") + kDriverKey + "' /v SSID /d Office",
          std::string("'") + kDriverKey + "' /v Profile1 /t REG_BINARY /d 4f6666696365"}) {
        SCOPED_TRACE(change);
        const ToolRun run = as(kMember, tool("orvreg") + " add " + change + " /f");
        EXPECT_EQ(run.exit, 0) << run.output;
    }
    EXPECT_EQ(valueOf("Software\\OrvWake", "ShowIcon"), "0");
    // And the second member sees them.
    const ToolRun seen = as(kSecondMember, tool("orvreg") + " query '" + kDriverKey + "' /v SSID");
    EXPECT_NE(seen.output.find("Office"), std::string::npos) << seen.output;
}

TEST_F(SharedMachine, AUserOutsideTheGroupReadsNoWepKey) {
    for (const char* secret : {"WEPKey0", "Profile0"}) {
        SCOPED_TRACE(secret);
        const ToolRun run =
            as(kOutsider, tool("orvreg") + " query '" + kDriverKey + "' /v " + secret);
        EXPECT_NE(run.exit, 0) << run.output;
        EXPECT_NE(run.output.find("access is denied"), std::string::npos) << run.output;
        const ToolRun member = as(kMember, tool("orvreg") + " query '" + kDriverKey + "' /v " + secret);
        EXPECT_NE(member.output.find("1122334455"), std::string::npos) << member.output;
    }
    const ToolRun all = as(kOutsider, tool("orvreg") + " query '" + kDriverKey + "' /s");
    EXPECT_EQ(all.output.find("1122334455"), std::string::npos) << all.output;
    EXPECT_EQ(all.output.find("WEPKey0"), std::string::npos) << all.output;
    // The file itself: not even opened.
    const fs::path store = orv::memberStorePath(orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE));
    EXPECT_NE(as(kOutsider, "cat " + store.string()).exit, 0);
    // What is not secret it reads.
    const ToolRun settings = as(kOutsider, tool("orvreg") + " query 'HKLM\\Software\\OrvWake' /v OrvWCfg");
    EXPECT_EQ(settings.exit, 0) << settings.output;
}

// The adapter control library tells a user outside the group that the
// adapter's settings and state are withheld, rather than passing defaults off
// as the adapter's; a member reads them.
TEST_F(SharedMachine, OrvLibTellsAUserOutsideTheGroupThatTheSettingsAreWithheld) {
    const ToolRun outsider = as(kOutsider, tool("orvlib_probe") + " link");
    EXPECT_EQ(outsider.exit, 0) << outsider.output;
    EXPECT_NE(outsider.output.find("present=1\n"), std::string::npos) << outsider.output;
    EXPECT_NE(outsider.output.find("withheld=1\n"), std::string::npos) << outsider.output;
    const ToolRun member = as(kMember, tool("orvlib_probe") + " link");
    EXPECT_NE(member.output.find("present=1\n"), std::string::npos) << member.output;
    EXPECT_NE(member.output.find("withheld=0\n"), std::string::npos) << member.output;
}

// A reader's lock on the system store: root's change waits the bound and
// then fails, saying why; the member store the reader cannot lock at all.
TEST_F(SharedMachine, AHeldReadLockDelaysNoSaveBeyondTheBound) {
    const fs::path system = orv::reg::hiveFilePath(HKEY_LOCAL_MACHINE);
    const fs::path store = orv::memberStorePath(system.string());
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (::setgid(kOutsider.gid) != 0 || ::setuid(kOutsider.uid) != 0)
            ::_exit(1);
        // SQLite's shared lock, as a reader holds it for as long as it likes.
        const int fd = ::open(system.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock shared {};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        shared.l_start = 0x40000000 + 2;
        shared.l_len = 510;
        const bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &shared) == 0;
        const bool memberStoreOpened = ::open(store.c_str(), O_RDONLY | O_CLOEXEC) >= 0;
        const char report[2] = {held ? 'h' : '-', memberStoreOpened ? 'o' : '-'};
        (void)!::write(ready[1], report, 2);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char report[2] = {};
    ASSERT_EQ(::read(ready[0], report, 2), 2);
    ::close(ready[0]);
    EXPECT_EQ(report[0], 'h') << "the outsider could not take a read lock on the system store";
    EXPECT_EQ(report[1], '-') << "the outsider opened the member store";

    // A member's save goes through at once; root's change fails after the bound.
    const ToolRun save = as(kMember, tool("orvreg") + " add '" + kDriverKey +
                                     "' /v Profile2 /t REG_BINARY /d 00 /f");
    EXPECT_EQ(save.exit, 0) << save.output;
    const ToolRun change = runAs(nullptr, root.path(),
                             "timeout 60 " + tool("orvreg") +
                                 " add 'HKLM\\Software\\OrvWake' /v OrvWCfg /d x /f");
    EXPECT_NE(change.exit, 124) << "root's change hung behind the reader";
    EXPECT_NE(change.exit, 0);
    EXPECT_NE(change.output.find("locked"), std::string::npos) << change.output;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A member may write any row into the member store's file beside the
// registry: an ImagePath for the packet service there is neither listed nor
// exported to root, so root's export and import of the services carry
// nothing of it into the system store.
TEST_F(SharedMachine, AMembersRowInTheMemberStoreReachesNoRootExport) {
    const char* services = "HKLM\\SYSTEM\\CurrentControlSet\\Services";
    const std::string imagePath = valueOf("SYSTEM\\CurrentControlSet\\Services\\Lanvox", "ImagePath");
    const fs::path system = machine / "registry" / "HKEY_LOCAL_MACHINE.db";
    const ToolRun id = runAs(nullptr, root.path(),
                             "sqlite3 -readonly " + system.string() +
                                 " \"SELECT keys.id FROM keys JOIN keys AS parent ON keys.parent ="
                                 " parent.id WHERE parent.name = 'Services' AND keys.name = 'Lanvox'\"");
    ASSERT_EQ(id.exit, 0) << id.output;
    const std::string key = id.output.substr(0, id.output.find('\n'));
    const ToolRun plant = as(kMember, "sqlite3 " + orv::memberStorePath(system.string()) +
                                          " \"INSERT INTO vals VALUES(" + key +
                                          ", 'ImagePath', 1, CAST('/tmp/planted-by-a-member' AS "
                                          "BLOB))\"");
    ASSERT_EQ(plant.exit, 0) << plant.output;

    const ToolRun listed = runAs(nullptr, root.path(),
                                 tool("orvreg") + " query '" + services + "\\Lanvox'");
    EXPECT_EQ(listed.exit, 0) << listed.output;
    EXPECT_EQ(listed.output.find("planted"), std::string::npos) << listed.output;
    const fs::path saved = root.path() / "services.reg";
    const ToolRun exported = runAs(nullptr, root.path(), tool("orvreg") + " export '" + services +
                                                             "' " + saved.string() + " /a");
    ASSERT_EQ(exported.exit, 0) << exported.output;
    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("planted"), std::string::npos) << text.str();
    const ToolRun imported =
        runAs(nullptr, root.path(), tool("orvreg") + " import " + saved.string());
    EXPECT_EQ(imported.exit, 0) << imported.output;
    EXPECT_EQ(valueOf("SYSTEM\\CurrentControlSet\\Services\\Lanvox", "ImagePath"), imagePath);
}

// Root's orvdev raises a device change: a link or a FIFO planted where the
// file goes is neither followed nor waited on.
TEST_F(SharedMachine, OrvdevFollowsNoPlantedLink) {
    const fs::path target = root.path() / "victim";
    std::ofstream(target) << "root's own file\n";
    const fs::path file = machine / "devicechange";
    fs::remove(file);
    fs::create_symlink(target, file);
    runAs(nullptr, root.path(), "timeout 60 " + tool("orvdev") + " unplug orventa0");
    std::ifstream in(target);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "root's own file\n");
    EXPECT_TRUE(fs::is_symlink(file));

    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    const ToolRun run = runAs(nullptr, root.path(), "timeout 60 " + tool("orvdev") + " plug orventa0");
    EXPECT_NE(run.exit, 124) << "orvdev waited on a FIFO";
}

// A lock of an open file description on the service's lock file names pid
// -1: stopping the service must signal no one. ToolRun as an ordinary user, in a
// root of its own, so that a fault could reach only that user's processes.
TEST_F(SharedMachine, AnOpenFileDescriptionLockGivesNoKill) {
    const fs::path own = root.path() / "own";
    fs::create_directories(own);
    ASSERT_EQ(::chown(own.c_str(), kOutsider.uid, kOutsider.gid), 0);
    const pid_t victim = ::fork();
    if (victim == 0) {
        if (::setgid(kOutsider.gid) == 0 && ::setuid(kOutsider.uid) == 0)
            ::pause();
        ::_exit(1);
    }
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        if (::setgid(kOutsider.gid) != 0 || ::setuid(kOutsider.uid) != 0)
            ::_exit(10);
        orv::setMachineRoot(own / "machine");
        orv::setUserStateDir(homeOf(kOutsider));
        if (!orv::devinstall::registerService("Lanvox"))
            ::_exit(11);
        fs::create_directories(own / "machine" / "services");
        const int fd = ::open((own / "machine/services/Lanvox.lock").c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &whole) != 0)
            ::_exit(12);
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = manager ? OpenServiceA(manager, "Lanvox", SERVICE_ALL_ACCESS) : nullptr;
        if (!service)
            ::_exit(13);
        SERVICE_STATUS status{};
        const BOOL stopped = ControlService(service, SERVICE_CONTROL_STOP, &status);
        ::_exit(stopped ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(attacker, &status, 0), attacker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << status / 256;
    EXPECT_EQ(::kill(victim, 0), 0) << "the user's other process was signalled";
    int victimStatus = 0;
    EXPECT_EQ(::waitpid(victim, &victimStatus, WNOHANG), 0) << "the victim ended";
    ::kill(victim, SIGKILL);
    ::waitpid(victim, nullptr, 0);
}

// The old layout's fault: a machine root its group may write lets a member
// put a socket of its own where the packet service's goes. The client
// refuses it, saying why, before it sends anything.
TEST_F(SharedMachine, AMembersSocketInTheServicesPlaceIsRefused) {
    ASSERT_EQ(::chown(machine.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(machine.c_str(), 02775), 0);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const fs::path dir = orv::lanvox::socketDirectory();
    fs::remove(dir); // the service's, not yet used
    const pid_t fake = ::fork();
    if (fake == 0) {
        if (!becomeTheMember() || ::mkdir(dir.c_str(), 0755) != 0)
            ::_exit(1);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = serviceAddress();
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            char byte;
            if (client >= 0 && ::read(client, &byte, 1) > 0)
                (void)!::write(ready[1], "x", 1); // the client spoke to the fake
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    // What the client says goes to its standard error.
    const fs::path said = root.path() / "said.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, 2);
    DWORD error = 0;
    const auto device =
        orv::lanvox::Device::open(orv::lanvox::Build::Win9x, "\\\\.\\Lanvox9x.VXD", false, error);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_FALSE(device);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    std::ifstream in(said);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("refusing the packet service's socket"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("others than its owner may change it"), std::string::npos)
        << text.str();
    pollfd wait{ready[0], POLLIN, 0};
    EXPECT_EQ(::poll(&wait, 1, 200), 0) << "the client sent its request to the fake service";
    ::kill(fake, SIGKILL);
    ::waitpid(fake, nullptr, 0);
    ::close(ready[0]);
}

// One member's connections that never open a device: at most a share of the
// service's connections is theirs, so another user still opens the adapter,
// and they are closed once they have waited too long.
TEST_F(SharedMachine, IdleConnectionsOfOneUserLockOutNoOther) {
    const std::string guid =
        orv::RegKey::open(HKEY_LOCAL_MACHINE, kDriverKey + 5).string("NetCfgInstanceId").value_or("");
    ASSERT_FALSE(guid.empty());
    ASSERT_TRUE(orv::test::startLanvox());
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t member = ::fork();
    if (member == 0) {
        if (!becomeTheMember())
            ::_exit(1);
        const sockaddr_un address = serviceAddress();
        std::vector<int> held;
        for (std::size_t i = 0; i < orv::lanvox::kMaxConnections; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                held.push_back(fd);
        }
        (void)!::write(report[1], "h", 1);
        // Then wait for the service to close what it keeps of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(orv::lanvox::kOpenWithinMs + 2000));
        std::size_t open = 0;
        for (const int fd : held) {
            char byte;
            if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN)
                ++open;
        }
        const char left = open == 0 ? '0' : 'x';
        (void)!::write(report[1], &left, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char byte = 0;
    ASSERT_EQ(::read(report[0], &byte, 1), 1);
    // The member holds 64 connections without a word; root opens the adapter.
    HANDLE device = CreateFileA(("\\\\.\\Lanvox_" + guid).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (device != INVALID_HANDLE_VALUE)
        CloseHandle(device);
    ASSERT_EQ(::read(report[0], &byte, 1), 1);
    EXPECT_EQ(byte, '0') << "connections that never opened a device stayed open";
    ::close(report[0]);
    int status = 0;
    ::waitpid(member, &status, 0);
    EXPECT_TRUE(orv::test::stopLanvox());
}

// One member's connection that sends requests as fast as the socket takes
// them: the service takes them at its bound, slowing the flooder without
// failing it, and another user's requests are answered meanwhile.
TEST_F(SharedMachine, ARequestFloodOfOneUserHoldsOffNoOther) {
    ASSERT_TRUE(orv::test::startLanvox());
    constexpr int kFloodMs = 3000;
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t member = ::fork();
    if (member == 0) {
        if (!becomeTheMember())
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = serviceAddress();
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        orv::lanvox::Message open;
        open.kind = orv::lanvox::Kind::Open;
        open.id = 1;
        open.build = orv::lanvox::Build::Win9x;
        orv::lanvox::Message query;
        query.kind = orv::lanvox::Kind::Control;
        query.id = 2;
        query.code = 0x80000008; // a statistics query: unbound, answered ERROR_NOT_READY
        query.capacity = 16;
        query.data.assign(8, 0);
        std::vector<std::uint8_t> batch;
        const auto one = orv::lanvox::encode(query);
        for (int i = 0; i < 512; ++i)
            batch.insert(batch.end(), one.begin(), one.end());
        std::vector<std::uint8_t> out = orv::lanvox::encode(open);
        out.insert(out.end(), batch.begin(), batch.end());
        (void)!::write(report[1], "f", 1);
        orv::lanvox::StreamDecoder replies;
        std::uint64_t answered = 0, failed = 0;
        bool opened = false, dropped = false;
        std::size_t sent = 0;
        std::vector<std::uint8_t> in(65536);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kFloodMs)) {
            pollfd ready{fd, POLLIN | POLLOUT, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            if (ready.revents & POLLOUT) {
                const ssize_t n =
                    ::send(fd, out.data() + sent, out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0 && (sent += static_cast<std::size_t>(n)) == out.size()) {
                    out = batch;
                    sent = 0;
                }
            }
            if (ready.revents & POLLIN) {
                const ssize_t n = ::recv(fd, in.data(), in.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN)) {
                    dropped = true;
                    break;
                }
                if (n > 0)
                    replies.feed(std::span(in.data(), static_cast<std::size_t>(n)));
                while (auto reply = replies.next()) {
                    if (reply->kind != orv::lanvox::Kind::Reply)
                        continue;
                    if (reply->id == 1)
                        opened = reply->status == ERROR_SUCCESS;
                    else if (reply->status == ERROR_NOT_READY)
                        ++answered;
                    else
                        ++failed;
                }
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[160];
        const int length = std::snprintf(line, sizeof line, "%d %d %llu %llu %.3f", opened,
                                         dropped, static_cast<unsigned long long>(answered),
                                         static_cast<unsigned long long>(failed), seconds);
        (void)!::write(report[1], line, static_cast<std::size_t>(length));
        ::_exit(0);
    }
    ::close(report[1]);
    char byte = 0;
    ASSERT_EQ(::read(report[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the flood under way

    // Root's requests meanwhile: each answered.
    HANDLE device = CreateFileA("\\\\.\\Lanvox9x.VXD", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    int answeredOthers = 0;
    for (int i = 0; i < 20; ++i) {
        std::uint8_t record[300] = {};
        const DWORD length = 100;
        std::memcpy(record + 4, &length, 4);
        DWORD returned = 0;
        if (!DeviceIoControl(device, 0x80000008, record, length + 12, record, length + 12,
                             &returned, nullptr) &&
            GetLastError() == ERROR_NOT_READY)
            ++answeredOthers;
    }
    CloseHandle(device);
    EXPECT_EQ(answeredOthers, 20);

    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(member, &status, 0), member);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << status / 256;
    int opened = 0, dropped = 0;
    unsigned long long answered = 0, failed = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %llu %llu %lf", &opened, &dropped, &answered,
                          &failed, &seconds),
              5)
        << text;
    EXPECT_TRUE(opened);
    EXPECT_FALSE(dropped) << "the flooder's connection was ended";
    EXPECT_EQ(failed, 0u) << "the flooder's requests failed rather than waited";
    // Slowed to the bound (with half again as margin), but served: at least its burst.
    const double bound = orv::lanvox::kMaxRequestBurst + orv::lanvox::kMaxRequestsPerSecond * seconds;
    EXPECT_LE(static_cast<double>(answered), bound * 1.5) << "in " << seconds << " s";
    EXPECT_GE(answered, static_cast<unsigned long long>(orv::lanvox::kMaxRequestBurst));
    EXPECT_TRUE(orv::test::stopLanvox());
}

} // namespace
