// Independent computations for the TLS client's tests: OpenSSL's own TLS 1.0
// PRF (EVP_KDF "TLS1-PRF" with MD5-SHA1), HMAC through EVP_MAC, ciphers
// through EVP_CIPHER, and a reporter that records what the client reports.
#pragma once

#include "eaptls/report.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// OpenSSL's TLS 1.0 PRF; the label is the first part of the seed.
inline Bytes referencePrf(const Bytes& secret, std::string_view label, const Bytes& seed,
                          std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    Bytes labelAndSeed = cat(textBytes(label), seed);
    char digest[] = "MD5-SHA1";
    Bytes secretCopy = secret;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_octet_string(
                                     OSSL_KDF_PARAM_SECRET, secretCopy.data(), secretCopy.size()),
                                 OSSL_PARAM_construct_octet_string(
                                     OSSL_KDF_PARAM_SEED, labelAndSeed.data(), labelAndSeed.size()),
                                 OSSL_PARAM_construct_end()};
    Bytes out(length);
    const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    EXPECT_EQ(ok, 1) << "TLS1-PRF refused its input";
    return out;
}

inline Bytes referenceHmac(const char* digest, const Bytes& key, const Bytes& data) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char name[16];
    std::snprintf(name, sizeof name, "%s", digest);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0),
                                 OSSL_PARAM_construct_end()};
    Bytes out(64);
    std::size_t length = 0;
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, data.data(), data.size());
    EVP_MAC_final(ctx, out.data(), &length, out.size());
    out.resize(length);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

// RC4 or RC2-CBC (effective key bits given) without cipher padding.
inline Bytes referenceCipher(const char* name, const Bytes& key, const Bytes& iv, int rc2Bits,
                             bool encrypt, const Bytes& in) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_NE(cipher, nullptr) << name;
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    if (rc2Bits)
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, rc2Bits, nullptr);
    EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    out.resize(static_cast<std::size_t>(n1 + n2));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

// Records every line, trace and message box while it is installed.
class RecordingReporter : public EapTlsReporter {
public:
    RecordingReporter() { set_eaptls_reporter(this); }
    ~RecordingReporter() override { set_eaptls_reporter(nullptr); }
    void line(std::string_view text) override { lines.emplace_back(text); }
    void trace(std::string_view routine, std::string_view message) override {
        traces.push_back(std::string(routine) + ": " + std::string(message));
    }
    void messageBox(std::string_view text, std::string_view caption) override {
        boxes.push_back({std::string(text), std::string(caption)});
    }
    std::string allLines() const {
        std::string all;
        for (const auto& l : lines)
            all += l;
        return all;
    }

    std::vector<std::string> lines;
    std::vector<std::string> traces;
    std::vector<std::pair<std::string, std::string>> boxes;
};

} // namespace orv::test
