// A second process for the tests: drives OrvLib as the utility would and
// prints what it sees, one "name=value" per line.
//
//   orvlib_probe set-ssid SSID   binds the adapter and sets the SSID
//   orvlib_probe link            link state, BSSID, up time, counters, and whether
//                                the settings are withheld from this user
//   orvlib_probe unplugged       whether the adapter is unplugged
#include "orvlib/OrvLib.h"

#include <cstdio>
#include <cstring>

namespace {

int printLink() {
    if (!OV_Initialize(1)) {
        std::printf("present=0\n");
        return 0;
    }
    int state = -1;
    int type = -1;
    char ssid[OV_SSID_BUFFER] = {};
    unsigned char bssid[6] = {};
    OV_GetStatusLinkInfo(&state, &type, ssid, bssid);
    char version[OV_VERSION_BUFFER] = {};
    uint32_t upTime = 0;
    OV_GetStatusDriverInfo(version, &upTime);
    uint32_t counters[OV_STATISTICS_COUNT] = {};
    OV_GetStatistics(counters);
    std::printf("present=1\nstate=%d\ntype=%d\nssid=%s\n", state, type, ssid);
    std::printf("bssid=%02X:%02X:%02X:%02X:%02X:%02X\n", bssid[0], bssid[1], bssid[2], bssid[3],
                bssid[4], bssid[5]);
    std::printf("withheld=%d\n", OV_IsSettingsWithheld());
    std::printf("uptime=%u\ncounters=", upTime);
    for (std::size_t i = 0; i < OV_STATISTICS_COUNT; ++i)
        std::printf("%s%u", i ? "," : "", counters[i]);
    std::printf("\n");
    OV_Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "set-ssid") == 0) {
        const bool present = OV_Initialize(1);
        const bool set = OV_SetSSID(argv[2]);
        std::printf("present=%d\nset=%d\n", present, set);
        OV_Stop();
        return set ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "link") == 0)
        return printLink();
    if (argc == 2 && std::strcmp(argv[1], "unplugged") == 0) {
        std::printf("unplugged=%d\n", OV_IsUnplug());
        return 0;
    }
    std::fprintf(stderr, "usage: orvlib_probe set-ssid SSID | link | unplugged\n");
    return 2;
}
