// Configuration files of any content (over-long tokens, missing "=", binary
// junk) through lookup_config_value.
#include "supplicant/services.h"
#include "eaptls/tls_crypto.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quiet();
    orv::eaptls_load_providers(); // loaded once, as the client does
    // The process id keeps fuzzers running in parallel from overwriting each other's file.
    g_path = "/tmp/orv-config-fuzz-" + std::to_string(::getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Opening with "wb" truncates the file, so nothing of a longer previous input remains.
    FILE* file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    // Closing flushes the bytes to disk before the lookup opens the path.
    std::fclose(file);
    for (const char* key : {"OV_Carrie:id", "a", "OV_Carrie:cert"}) {
        char value[kConfigValueSize];
        // Only a successful lookup is checked, as value starts uninitialised; its string and NUL
        // must fit in kConfigValueSize bytes.
        if (lookup_config_value(g_path.c_str(), key, value) == 0 &&
            std::strlen(value) >= kConfigValueSize)
            __builtin_trap();
    }
    return 0;
}
