// What the EAP-TLS exchange fuzz target and the recorder of its seed share:
// the fixed PKI written to files in a directory of their own (removed at
// exit), the configuration lookup that names them for the network
// "OV_Carrie", and the seed format: each EAP-TLS request's type-data behind
// its length (two bytes, most significant first).
#pragma once

#include "eaptls/method.h"
#include "tests/fuzz/eaptls_exchange_pki.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace orv::fuzz {

inline std::filesystem::path& exchangeDirectory() {
    static std::filesystem::path dir;
    return dir;
}

// Writes the client's files and the root once per process.
inline void writeExchangePki() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-eaptls-fuzz-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        std::abort();
    exchangeDirectory() = pattern;
    std::ofstream(exchangeDirectory() / "root.pem") << kRootCaPem;
    std::ofstream(exchangeDirectory() / "client.key") << kClientKeyPem;
    std::ofstream(exchangeDirectory() / "client.der", std::ios::binary)
        .write(reinterpret_cast<const char*>(kClientCertDer), sizeof kClientCertDer);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(exchangeDirectory(), ignored);
    });
}

// The supplicant configuration of "OV_Carrie": its certificate, key and root.
inline int exchangeLookup(const char* key, char* value) {
    const char* file = nullptr;
    if (std::strcmp(key, "OV_Carrie:cert") == 0)
        file = "client.der";
    else if (std::strcmp(key, "OV_Carrie:key") == 0)
        file = "client.key";
    else if (std::strcmp(key, "OV_Carrie:root") == 0)
        file = "root.pem";
    else
        return -1;
    const std::string path = (exchangeDirectory() / file).string();
    if (path.size() >= kEapTlsSettingSize)
        return -1;
    std::memcpy(value, path.c_str(), path.size() + 1);
    return 0;
}

// Appends one request's type-data to a seed.
inline void appendRequest(std::vector<std::uint8_t>& seed, std::span<const std::uint8_t> typeData) {
    seed.push_back(static_cast<std::uint8_t>(typeData.size() >> 8));
    seed.push_back(static_cast<std::uint8_t>(typeData.size() & 0xFF));
    seed.insert(seed.end(), typeData.begin(), typeData.end());
}

} // namespace orv::fuzz
