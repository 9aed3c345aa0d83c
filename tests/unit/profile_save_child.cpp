// The child program of the profile store's crash tests: it saves a table and,
// when asked, kills itself (SIGKILL, no clean-up of any kind) right after a
// chosen registry call of the save:
//   save PREFIX COUNT                 saves the table PREFIX of COUNT profiles
//   save PREFIX COUNT deletes|writes N  ... killed after the N-th value
//                                     deletion or write
//   alternate READY                   saves the tables "Old" and "New" in turn
//                                     forever; creates READY once both were saved
//   remove SSID                       removes SSID as the current profile, by
//   remove SSID deletes|writes N      the change applied to what is stored
//                                     (killed as above)
//   toggle SSID READY                 removes SSID and stores it again as the
//                                     default, in turn forever; READY as above
//   add PREFIX COUNT GO               once the file GO exists, stores the
//                                     profiles PREFIX-0 .. PREFIX-(COUNT-1) one
//                                     change each, as the default
// Exit codes: 0 saved, 2 the save was refused, 3 no adapter, 4 the table was
// full, 5 the profile was gone, 64 usage.
//
// The registry calls are reached through the linker's --wrap of their
// (C++) symbol names, so the store itself carries no test hook.
#include "cfgutil/profiles/profile_store.h"
#include "orvlib/OrvLib.h"
#include "platform/win32/registry.h"
#include "tests/unit/profile_tables.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int kUsage = 64;

enum class KillAfter { Never, Deletes, Writes };
KillAfter g_killAfter = KillAfter::Never;
long g_killAt = 0;
long g_deletes = 0;
long g_writes = 0;

void AfterCall(KillAfter kind, long& done) {
    ++done;
    if (g_killAfter == kind && done == g_killAt)
        std::raise(SIGKILL);
}

// Reads "deletes|writes N" at argv[at] and argv[at + 1].
bool SetKillPoint(char** argv, int at) {
    const std::string kind = argv[at];
    if (kind != "deletes" && kind != "writes")
        return false;
    g_killAfter = kind == "deletes" ? KillAfter::Deletes : KillAfter::Writes;
    g_killAt = std::atol(argv[at + 1]);
    return true;
}

int ExitCode(ProfileChange change) {
    switch (change) {
    case ProfileChange::Stored: return 0;
    case ProfileChange::Refused: return 2;
    case ProfileChange::Full: return 4;
    case ProfileChange::Gone: return 5;
    }
    return 2;
}

} // namespace

extern "C" {
LONG __real__Z14RegSetValueExAP6HKEY__PKcjjPKhj(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
LONG __real__Z15RegDeleteValueAP6HKEY__PKc(HKEY, LPCSTR);

LONG __wrap__Z14RegSetValueExAP6HKEY__PKcjjPKhj(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                                const BYTE* data, DWORD size) {
    const LONG status =
        __real__Z14RegSetValueExAP6HKEY__PKcjjPKhj(key, name, reserved, type, data, size);
    AfterCall(KillAfter::Writes, g_writes);
    return status;
}

LONG __wrap__Z15RegDeleteValueAP6HKEY__PKc(HKEY key, LPCSTR name) {
    const LONG status = __real__Z15RegDeleteValueAP6HKEY__PKc(key, name);
    AfterCall(KillAfter::Deletes, g_deletes);
    return status;
}
}

int main(int argc, char** argv) {
    if (argc < 2)
        return kUsage;
    const std::string mode = argv[1];
    if (!OV_Initialize(1))
        return 3;
    if (mode == "save" && (argc == 4 || argc == 6)) {
        const auto table = orv::test::MakeTable(argv[2], std::atoi(argv[3]));
        if (argc == 6 && !SetKillPoint(argv, 4))
            return kUsage;
        return SaveProfiles(table) ? 0 : 2;
    }
    if (mode == "remove" && (argc == 3 || argc == 5)) {
        if (argc == 5 && !SetKillPoint(argv, 3))
            return kUsage;
        StoredProfiles after;
        return ExitCode(RemoveStoredProfile(argv[2], true, after).change);
    }
    if (mode == "toggle" && argc == 4) {
        StoredProfiles after;
        after.count = LoadProfiles(after.table);
        const int found = FindProfile(after.Profiles(), argv[2]);
        if (found < 0)
            return 5;
        const WirelessProfile profile = after.table[static_cast<std::size_t>(found)];
        for (bool announced = false;;) {
            if (RemoveStoredProfile(argv[2], false, after).change != ProfileChange::Stored ||
                StoreProfileAsDefault(profile, after).change != ProfileChange::Stored)
                return 2;
            if (!announced) {
                std::ofstream(argv[3]) << "changed\n";
                announced = true;
            }
        }
    }
    if (mode == "add" && argc == 5) {
        const auto table = orv::test::MakeTable(argv[2], std::atoi(argv[3]));
        // Both writers start at the same moment.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(argv[4]) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        StoredProfiles after;
        for (const WirelessProfile& profile : table)
            if (const int code = ExitCode(StoreProfileAsDefault(profile, after).change); code != 0)
                return code;
        return 0;
    }
    if (mode == "alternate" && argc == 3) {
        const auto oldTable = orv::test::MakeTable("Old", orv::test::kOldTableSize);
        const auto newTable = orv::test::MakeTable("New", orv::test::kNewTableSize);
        for (bool announced = false;;) {
            if (!SaveProfiles(oldTable) || !SaveProfiles(newTable))
                return 2;
            if (!announced) {
                std::ofstream(argv[2]) << "saved\n";
                announced = true;
            }
        }
    }
    return kUsage;
}
