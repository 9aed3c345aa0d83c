// The child program of the profile store's crash tests: it saves a table and,
// when asked, kills itself (SIGKILL, no clean-up of any kind) right after a
// chosen registry call of the save:
//   save PREFIX COUNT                 saves the table PREFIX of COUNT profiles
//   save PREFIX COUNT deletes|writes N  ... killed after the N-th value
//                                     deletion or write
//   alternate READY                   saves the tables "Old" and "New" in turn
//                                     forever; creates READY once both were saved
// Exit codes: 0 saved, 2 the save was refused, 3 no adapter, 64 usage.
//
// The registry calls are reached through the linker's --wrap of their
// (C++) symbol names, so the store itself carries no test hook.
#include "cfgutil/profiles/profile_store.h"
#include "orvlib/OrvLib.h"
#include "platform/win32/registry.h"
#include "tests/unit/profile_tables.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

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
        if (argc == 6) {
            const std::string kind = argv[4];
            if (kind != "deletes" && kind != "writes")
                return kUsage;
            g_killAfter = kind == "deletes" ? KillAfter::Deletes : KillAfter::Writes;
            g_killAt = std::atol(argv[5]);
        }
        return SaveProfiles(table) ? 0 : 2;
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
