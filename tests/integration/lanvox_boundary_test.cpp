// The packet driver service's privilege boundary, against the real lanvoxd:
// started as root by the service control in a machine root that an account
// (uid 65534) owns, it never follows a link that the account planted where
// its directory, lock, socket or the service control's run state go; started
// as the account with CAP_NET_RAW as an ambient capability (as lanvox.service
// starts it), it keeps that one capability and serves; and the unit file
// passes systemd-analyze. The service control runs in this process.
#include "platform/lanvox/device_io.h"
#include "platform/lanvox/lanvox_wire.h"
#include "platform/win32/reg_key.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kAccount = 65534;
constexpr const char* kVictimText = "not for lanvoxd\n";

std::string rootSkipReason() {
    const char* ci = std::getenv("CI");
    if (::geteuid() == 0 || (ci && std::string(ci) == "true"))
        return {};
    return "needs root to start the service as root for another account (run as root, or with "
           "CI=true)";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct stat lstatOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// The machine root made as an administrator makes it, then given to the account.
std::string prepareRoot(const orv::test::TempRoot& root) {
    EXPECT_TRUE(orv::devinstall::registerService("Lanvox"));
    orv::devinstall::InstallRequest request = orv::test::loopbackAdapter();
    orv::vadapter::DeviceEntry entry;
    EXPECT_TRUE(orv::devinstall::install(request, &entry));
    // The account reaches the hive through the test's directory, but owns only the machine root.
    EXPECT_EQ(::chmod(root.path().c_str(), 0755), 0);
    EXPECT_EQ(::chown((root.path() / "machine").c_str(), kAccount, kAccount), 0);
    fs::remove(root.path() / "machine" / "lanvox"); // made for root's layout
    return orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
        .string("NetCfgInstanceId")
        .value_or("");
}

bool opens(const std::string& name) {
    HANDLE device = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(device);
    return true;
}

enum class Plant { LinkToFile, LinkToDirectory, HardLinkToFile, Directory };
enum class Becomes { Directory, File, Socket };

TEST(LanvoxBoundary, PlantedLinksAreNeverFollowed) {
    if (const std::string why = rootSkipReason(); !why.empty())
        GTEST_SKIP() << why;
    const struct {
        const char* name;
        const char* at; // below the machine root
        Plant plant;
        bool starts;
        Becomes becomes;
        const char* said;
        bool saidByServiceControl; // on its stderr, else by lanvoxd in Lanvox.log
    } rows[] = {
        {"run directory", "lanvox", Plant::LinkToDirectory, true, Becomes::Directory,
         "/lanvox was a symbolic link to ", false},
        {"lock", "lanvox/lanvoxd.lock", Plant::LinkToFile, true, Becomes::File,
         "/lanvoxd.lock was a symbolic link to ", false},
        {"socket", "lanvox/lanvoxd.sock", Plant::LinkToFile, true, Becomes::Socket,
         "/lanvoxd.sock was a symbolic link to ", false},
        {"lock hard-linked", "lanvox/lanvoxd.lock", Plant::HardLinkToFile, true, Becomes::File,
         "/lanvoxd.lock was a regular file with 2 links, owned by uid 0", false},
        {"a directory where the lock goes", "lanvox/lanvoxd.lock", Plant::Directory, false,
         Becomes::Directory, "cannot remove a directory in its place", false},
        {"service control's run directory", "services", Plant::LinkToDirectory, true,
         Becomes::Directory, "/services was a symbolic link to ", true},
        {"service control's lock", "services/Lanvox.lock", Plant::LinkToFile, true, Becomes::File,
         "/Lanvox.lock was a symbolic link to ", true},
        {"service control's log", "services/Lanvox.log", Plant::LinkToFile, true, Becomes::File,
         "/Lanvox.log was a symbolic link to ", true},
        {"service control's log hard-linked", "services/Lanvox.log", Plant::HardLinkToFile, true,
         Becomes::File, "/Lanvox.log was a regular file with 2 links", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        orv::test::TempRoot root;
        prepareRoot(root);
        const fs::path machine = root.path() / "machine";

        // What the links point at: an administrator's directory and file.
        const fs::path victim = root.path() / "victim";
        ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
        std::ofstream(victim / "file") << kVictimText;
        ASSERT_EQ(::chmod((victim / "file").c_str(), 0600), 0);

        // Planted by the account, which owns the machine root and what it made there.
        const fs::path at = machine / row.at;
        const fs::path parent = at.parent_path();
        if (parent != machine) {
            ASSERT_EQ(::mkdir(parent.c_str(), 0750), 0);
            ASSERT_EQ(::chown(parent.c_str(), kAccount, kAccount), 0);
        }
        switch (row.plant) {
        case Plant::LinkToFile:
            ASSERT_EQ(::symlink((victim / "file").c_str(), at.c_str()), 0);
            break;
        case Plant::LinkToDirectory:
            ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0);
            break;
        case Plant::HardLinkToFile:
            ASSERT_EQ(::link((victim / "file").c_str(), at.c_str()), 0);
            break;
        case Plant::Directory:
            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
            break;
        }
        // A hard link is the administrator's file itself: only the others are the account's.
        if (row.plant != Plant::HardLinkToFile) {
            ASSERT_EQ(::lchown(at.c_str(), kAccount, kAccount), 0);
        }

        testing::internal::CaptureStderr();
        const bool started = orv::test::startLanvox();
        const std::string serviceControlSaid = testing::internal::GetCapturedStderr();
        const std::string lanvoxdSaid = readFile(machine / "services" / "Lanvox.log");
        EXPECT_EQ(started, row.starts) << lanvoxdSaid;

        // What the links named is as it was.
        const struct stat directory = lstatOf(victim);
        const struct stat file = lstatOf(victim / "file");
        EXPECT_EQ(directory.st_uid, 0u);
        EXPECT_EQ(directory.st_mode & 07777, 0700u);
        EXPECT_EQ(file.st_uid, 0u);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(file.st_nlink, 1u);
        EXPECT_EQ(readFile(victim / "file"), kVictimText);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(victim))
            ++entries;
        EXPECT_EQ(entries, 1u) << "something was made in the linked directory";

        // Where the link was stands a thing of the service's own, and it said so.
        const struct stat now = lstatOf(at);
        switch (row.becomes) {
        case Becomes::Directory:
            EXPECT_TRUE(S_ISDIR(now.st_mode));
            break;
        case Becomes::File:
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(now.st_nlink, 1u);
            break;
        case Becomes::Socket:
            EXPECT_TRUE(S_ISSOCK(now.st_mode));
            break;
        }
        const std::string& said = row.saidByServiceControl ? serviceControlSaid : lanvoxdSaid;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
        if (row.starts) {
            // lanvoxd became the account before making anything.
            for (const char* own : {"lanvox", "lanvox/lanvoxd.lock", "lanvox/lanvoxd.sock"})
                EXPECT_EQ(lstatOf(machine / own).st_uid, kAccount) << own;
            EXPECT_TRUE(opens("\\\\.\\Lanvox9x.VXD"));
            EXPECT_TRUE(orv::test::stopLanvox());
        }
    }
}

TEST(LanvoxBoundary, AsItsAccountItKeepsCapNetRawAlone) {
    if (const std::string why = rootSkipReason(); !why.empty())
        GTEST_SKIP() << why;
    const char* setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "no setpriv (util-linux) to start lanvoxd as lanvox.service does";
    // The machine root belongs to the account, or to root as an installed
    // one does: then the socket's folder is made for the account and the
    // member store is shared with the account's group.
    const struct {
        const char* name;
        uid_t rootOwner;
        mode_t rootMode;
        uid_t account;
    } rows[] = {
        {"the machine root's owner", kAccount, 0755, kAccount},
        {"the account of root's machine root", 0, 0755, kAccount - 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        orv::test::TempRoot root;
        const std::string guid = prepareRoot(root);
        const fs::path machine = root.path() / "machine";
        ASSERT_EQ(::chown(machine.c_str(), row.rootOwner, kAccount), 0);
        ASSERT_EQ(::chmod(machine.c_str(), row.rootMode), 0);
        if (row.rootOwner == 0) {
            ASSERT_EQ(::mkdir((machine / "lanvox").c_str(), 0750), 0);
            ASSERT_EQ(::chown((machine / "lanvox").c_str(), row.account, kAccount), 0);
            root.shareMemberStoreWith(kAccount);
        }

        // As lanvox.service starts it: the account, the group, no other groups,
        // CAP_NET_RAW ambient and the only one in the bounding set, no new privileges.
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const std::string lanvoxd = std::string(ORV_BIN_DIR) + "/lanvoxd";
        const std::string uid = "--reuid=" + std::to_string(row.account);
        const std::string gid = "--regid=" + std::to_string(kAccount);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(ready[1], 4);
            ::setenv("ORV_SERVICE_READY_FD", "4", 1);
            ::execl(setpriv, setpriv, uid.c_str(), gid.c_str(), "--clear-groups",
                    "--inh-caps=-all,+net_raw", "--ambient-caps=-all,+net_raw",
                    "--bounding-set=-all,+net_raw", "--no-new-privs", lanvoxd.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        // Stopped however the test ends.
        struct Stop {
            pid_t pid;
            int exit = -1;
            bool reaped = false;
            void now() {
                if (reaped)
                    return;
                ::kill(pid, SIGTERM);
                reaped = ::waitpid(pid, &exit, 0) == pid;
            }
            ~Stop() { now(); }
        } stop{pid};
        pollfd wait{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 20000), 1);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "lanvoxd ended before it served";
        ::close(ready[0]);

        std::map<std::string, std::string> status = orv::test::processStatus(pid);
        const std::string account = std::to_string(row.account);
        const std::string group = std::to_string(kAccount);
        const struct {
            const char* field;
            std::string value;
        } fields[] = {
            {"Uid", account + "\t" + account + "\t" + account + "\t" + account},
            {"Gid", group + "\t" + group + "\t" + group + "\t" + group},
            {"Groups", ""},
            {"CapInh", "0000000000000000"},
            {"CapPrm", "0000000000002000"},
            {"CapEff", "0000000000002000"},
            {"CapBnd", "0000000000002000"},
            {"CapAmb", "0000000000000000"},
            {"NoNewPrivs", "1"},
        };
        for (const auto& field : fields) {
            SCOPED_TRACE(field.field);
            EXPECT_EQ(status[field.field], field.value);
        }
        // The capability serves: an adapter handle owns a raw socket.
        EXPECT_TRUE(opens("\\\\.\\Lanvox_" + guid));
        const fs::path directory = machine / "lanvox";
        const struct stat made = lstatOf(directory);
        const struct stat node = lstatOf(directory / "lanvoxd.sock");
        EXPECT_EQ(made.st_mode & 07777, 0750u);
        EXPECT_EQ(made.st_gid, kAccount);
        EXPECT_EQ(node.st_mode & 07777, 0660u);
        EXPECT_EQ(node.st_uid, row.account);
        EXPECT_EQ(node.st_gid, kAccount);

        stop.now();
        ASSERT_TRUE(stop.reaped);
        EXPECT_TRUE(WIFEXITED(stop.exit) && WEXITSTATUS(stop.exit) == 0);
        EXPECT_EQ(lstatOf(directory / "lanvoxd.sock").st_mode, 0u) << "the socket stays behind";
    }
}

// Started as root for a machine root of root's that has no lanvox/ folder (an
// installed one whose folder was removed, or one an administrator made by
// hand): it serves as the package's account with lanvox/ made for it, never
// as root, and clients accept it; on a machine without that account it
// refuses to start, saying why.
TEST(LanvoxBoundary, OnAMachineRootOfRootsItNeverServesAsRoot) {
    if (const std::string why = rootSkipReason(); !why.empty())
        GTEST_SKIP() << why;
    // The account as the package makes it: a group of its own; the member
    // store's folder is shared with the test's group (set-group-ID).
    const orv::test::PackageAccount package{orv::test::TempRoot::serviceUid() + 100000,
                                            orv::test::TempRoot::serviceGid() + 100000};
    for (const bool hasAccount : {true, false}) {
        SCOPED_TRACE(hasAccount ? "with the package's account" : "without it");
        orv::test::TempRoot root;
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        orv::vadapter::DeviceEntry entry;
        ASSERT_TRUE(orv::devinstall::install(orv::test::loopbackAdapter(), &entry));
        const std::string guid = orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
                                     .string("NetCfgInstanceId")
                                     .value_or("");
        const fs::path machine = root.path() / "machine";
        fs::remove(machine / "lanvox");

        const bool started =
            orv::test::startLanvoxWithPackageAccount(hasAccount ? &package : nullptr);
        const std::string said = readFile(machine / "services" / "Lanvox.log");
        ASSERT_EQ(started, hasAccount) << said;
        if (!hasAccount) {
            EXPECT_NE(said.find("has no account orvwake: it never serves as root"),
                      std::string::npos)
                << said;
            EXPECT_FALSE(fs::exists(machine / "lanvox"));
            continue;
        }
        const pid_t pid = orv::test::lanvoxPid();
        ASSERT_GT(pid, 0);
        auto status = orv::test::processStatus(pid);
        const std::string uid = std::to_string(package.uid);
        const std::string gid = std::to_string(orv::test::TempRoot::serviceGid());
        EXPECT_EQ(status["Uid"], uid + "\t" + uid + "\t" + uid + "\t" + uid);
        EXPECT_EQ(status["Gid"], gid + "\t" + gid + "\t" + gid + "\t" + gid);
        EXPECT_EQ(status["CapEff"], "0000000000002000");
        EXPECT_NE(said.find("serving as the account orvwake"), std::string::npos) << said;
        const struct stat folder = lstatOf(machine / "lanvox");
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_uid, package.uid);
        EXPECT_EQ(folder.st_mode & 07777, 0750u);
        // The client's checks pass: the peer is the owner of lanvox/.
        EXPECT_TRUE(opens("\\\\.\\Lanvox_" + guid));
        EXPECT_TRUE(orv::test::stopLanvox());
    }
}

// Runs a command line, its output and exit status.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, "cannot run " + command};
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(LanvoxUnit, PassesSystemdAnalyze) {
    const char* analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0)
        GTEST_SKIP() << "no systemd-analyze (package systemd)";
    orv::test::TempRoot scratch;
    // The unit as shipped, its program the one just built.
    std::string unit = readFile(fs::path(ORV_SOURCE_DIR) / "lanvox" / "lanvox.service");
    const auto exec = unit.find("\nExecStart=");
    ASSERT_NE(exec, std::string::npos);
    unit.replace(exec + 1, unit.find('\n', exec + 1) - exec - 1,
                 "ExecStart=" + std::string(ORV_BIN_DIR) + "/lanvoxd");
    const fs::path file = scratch.path() / "lanvox.service";
    std::ofstream(file) << unit;

    const auto [verified, verifyOutput] = run(std::string(analyze) + " verify " + file.string());
    EXPECT_EQ(verified, 0) << verifyOutput;
    EXPECT_EQ(verifyOutput.find("lanvox.service"), std::string::npos) << verifyOutput;

    // What it must not grant, as systemd-analyze security sees it offline; its
    // overall exposure at most 2.0 ("OK"; the threshold counts in tenths).
    const auto [help, helpOutput] = run(std::string(analyze) + " security --help");
    if (helpOutput.find("--offline") == std::string::npos) {
        std::cout << "systemd-analyze here has no security --offline: only verified\n";
        return;
    }
    const auto [reviewed, review] =
        run(std::string(analyze) + " security --offline=true --threshold=20 " + file.string());
    EXPECT_EQ(reviewed, 0) << review;
    const char* kept[] = {
        "CapabilityBoundingSet=~CAP_(CHOWN|FSETID|SETFCAP)",
        "CapabilityBoundingSet=~CAP_(DAC_*|FOWNER|IPC_OWNER)",
        "CapabilityBoundingSet=~CAP_SET(UID|GID|PCAP)",
        "CapabilityBoundingSet=~CAP_SYS_ADMIN",
        "User=/DynamicUser=",
        "NoNewPrivileges=",
        "PrivateDevices=",
        "PrivateTmp=",
        "ProtectHome=",
        "ProtectSystem=",
        "ProtectKernelTunables=",
        "ProtectKernelModules=",
        "ProtectKernelLogs=",
        "RestrictAddressFamilies=~AF_(INET|INET6)",
        "RestrictAddressFamilies=~…",
        "RestrictNamespaces=~user",
        "RestrictRealtime=",
        "LockPersonality=",
        "MemoryDenyWriteExecute=",
        "SystemCallFilter=~@mount",
        "SystemCallFilter=~@module",
        "SystemCallFilter=~@raw-io",
        "UMask=",
    };
    std::map<std::string, bool> passed;
    std::istringstream lines(review);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string mark, setting;
        fields >> mark >> setting;
        if (mark == "✓" || mark == "✗")
            passed[setting] = mark == "✓";
    }
    for (const std::string setting : kept) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(passed.contains(setting)) << review;
        EXPECT_TRUE(passed[setting]) << review;
    }
}

// Killed or crashed, the service comes back by itself, within a start limit
// that matches the link monitor's own (5 a minute): settings systemd reads as
// written (verify names any key or value it does not take).
TEST(LanvoxUnit, RestartsOnFailureWithinALimit) {
    const char* analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0)
        GTEST_SKIP() << "no systemd-analyze (package systemd)";
    const std::string unit = readFile(fs::path(ORV_SOURCE_DIR) / "lanvox" / "lanvox.service");
    std::map<std::string, std::string> settings; // "Section/Key" -> value
    std::map<std::string, int> lineOf;
    std::istringstream lines(unit);
    std::string section;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.starts_with("[")) {
            section = line.substr(1, line.find(']') - 1);
        } else if (const auto equals = line.find('=');
                   !line.starts_with("#") && equals != std::string::npos) {
            settings[section + "/" + line.substr(0, equals)] = line.substr(equals + 1);
            lineOf[line.substr(0, equals)] = number;
        }
    }
    EXPECT_EQ(settings["Service/Restart"], "on-failure");
    EXPECT_EQ(settings["Service/RestartSec"], "1");
    EXPECT_EQ(settings["Unit/StartLimitIntervalSec"], "60");
    EXPECT_EQ(settings["Unit/StartLimitBurst"], "5");

    orv::test::TempRoot scratch;
    std::string verifiable = unit;
    const auto exec = verifiable.find("\nExecStart=");
    ASSERT_NE(exec, std::string::npos);
    verifiable.replace(exec + 1, verifiable.find('\n', exec + 1) - exec - 1,
                       "ExecStart=" + std::string(ORV_BIN_DIR) + "/lanvoxd");
    const fs::path file = scratch.path() / "lanvox.service";
    std::ofstream(file) << verifiable;
    // An unknown key is named; a value it cannot parse is told by its line.
    const auto [verified, output] = run(std::string(analyze) + " verify " + file.string());
    for (const char* key : {"Restart", "RestartSec", "StartLimitIntervalSec", "StartLimitBurst"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(output.find(key), std::string::npos) << output;
        EXPECT_EQ(output.find("lanvox.service:" + std::to_string(lineOf[key]) + ":"),
                  std::string::npos)
            << output;
    }
}

} // namespace
