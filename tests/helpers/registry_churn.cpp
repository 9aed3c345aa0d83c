// Changes one machine key while a test enumerates it from another process.
//
//   registry_churn KEY ROUNDS
//
// Round r, each step its own commit: writes the value Churn<r> and creates
// the subkey Sub<r>; from round 4 on deletes Churn<r-4> and Sub<r-4>; every
// third round deletes the value Stable<r % 8> and writes it again, which moves
// it to the end of the values' order. Exits 0 when every step succeeded, 1
// otherwise (with the failing step on stderr), 64 on bad arguments. The
// machine root is $ORV_ROOT, as for every program of the suite.
#include "platform/win32/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool step(LONG status, const char* what, int round) {
    if (status == ERROR_SUCCESS)
        return true;
    std::fprintf(stderr, "registry_churn: round %d: %s failed with %ld\n", round, what,
                 static_cast<long>(status));
    return false;
}

std::string numbered(const char* prefix, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", prefix, number);
    return text;
}

bool writeString(HKEY key, const std::string& name, int round) {
    const std::string data = "round " + std::to_string(round);
    return step(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>(data.size() + 1)),
                "writing a value", round);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    const int rounds = std::atoi(argv[2]);
    HKEY key = nullptr;
    if (!step(RegCreateKeyA(HKEY_LOCAL_MACHINE, argv[1], &key), "opening the key", -1))
        return 1;
    bool ok = true;
    for (int round = 0; ok && round < rounds; ++round) {
        HKEY sub = nullptr;
        ok = writeString(key, numbered("Churn", round), round) &&
             step(RegCreateKeyA(key, numbered("Sub", round).c_str(), &sub), "creating a subkey",
                  round);
        if (sub)
            RegCloseKey(sub);
        if (ok && round >= 4)
            ok = step(RegDeleteValueA(key, numbered("Churn", round - 4).c_str()),
                      "deleting a value", round) &&
                 step(RegDeleteKeyA(key, numbered("Sub", round - 4).c_str()), "deleting a subkey",
                      round);
        if (ok && round % 3 == 0) {
            const std::string stable = numbered("Stable", round % 8);
            ok = step(RegDeleteValueA(key, stable.c_str()), "deleting a stable value", round) &&
                 writeString(key, stable, round);
        }
    }
    RegCloseKey(key);
    return ok ? 0 : 1;
}
