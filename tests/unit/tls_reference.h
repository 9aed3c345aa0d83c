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

// Digits are paired across whatever separates them: other characters are skipped and a pending
// high digit is kept, so "0101 0000" gives the four bytes 01 01 00 00. An unpaired last digit is
// dropped, and text without digits gives an empty result.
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
        // -1 means that no digit is pending; 0 could not serve, since it is a valid digit.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// The first argument is taken by value, so the caller's buffer stays unchanged and calls can be
// nested.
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
    // The parameter constructors take non-const pointers and keep only those pointers, so writable
    // copies are needed and must outlive the derive call.
    char digest[] = "MD5-SHA1";
    Bytes secretCopy = secret;
    // A length of 0 for a string parameter makes OpenSSL measure the string itself.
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
    // The expectation is not fatal: a refused derivation fails the test, yet the caller still gets
    // a buffer of the requested length and can go on slicing it.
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
    // 64 bytes hold the largest usual digest; the buffer is then cut to the length reported, 16
    // for MD5 or 20 for SHA1.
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
    // OpenSSL 3 keeps RC4 and RC2 in the legacy provider. Loading a provider explicitly turns off
    // the automatic fallback to the default one, so that is loaded too, for the digests and the
    // KDF.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_NE(cipher, nullptr) << name;
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    // The first init selects only the cipher. The key length and the RC2 effective bits have to be
    // set before the second init supplies the key, because the key schedule depends on both.
    EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    if (rc2Bits)
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, rc2Bits, nullptr);
    EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt);
    // With padding off, RC2 input must be a multiple of its 8-byte block; referenceProtect adds
    // the TLS padding beforehand.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    out.resize(static_cast<std::size_t>(n1 + n2));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

// Records every line, trace and message box of this thread while it lasts.
class RecordingReporter : public EapTlsReporter {
public:
    RecordingReporter() : m_scope(*this) {}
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

private:
    EapTlsReporterScope m_scope;
};

} // namespace orv::test

namespace orv::test {

// The keys of one side, derived independently (RFC 2246 section 6.3).
struct ReferenceSuite {
    std::uint16_t number;
    const char* digest; // "MD5" or "SHA1"
    std::size_t hashSize;
    // Bytes taken from the key block for each side's key; for an exportable suite they are only
    // the secret from which the 16-byte final key is derived.
    std::size_t keyMaterial;
    bool exportable;
    bool rc2;
};

inline const ReferenceSuite kReferenceSuites[] = {
    {0x0003, "MD5", 16, 5, true, false},    {0x0004, "MD5", 16, 16, false, false},
    {0x0005, "SHA1", 20, 16, false, false}, {0x0006, "MD5", 16, 5, true, true},
    {0x0064, "SHA1", 20, 16, true, false},
};

// The iv is filled only for an exportable RC2 suite; otherwise it stays empty.
struct ReferenceSideKeys {
    Bytes mac, key, iv;
};

// client: the client's write keys; otherwise the server's.
inline ReferenceSideKeys referenceSideKeys(const ReferenceSuite& suite, const Bytes& master,
                                           const Bytes& clientRandom, const Bytes& serverRandom,
                                           bool client) {
    // No IVs are counted here, as they are derived separately. Suite 0x0003 needs 2 * (16 + 5) =
    // 42 bytes.
    const std::size_t blockSize = 2 * (suite.hashSize + suite.keyMaterial);
    // The server random comes first here, but the export derivations below put the client random
    // first; swapping either order gives different keys.
    const Bytes block =
        referencePrf(master, "key expansion", cat(serverRandom, clientRandom), blockSize);
    auto slice = [&](std::size_t at, std::size_t n) {
        return Bytes(block.begin() + static_cast<long>(at),
                     block.begin() + static_cast<long>(at + n));
    };
    ReferenceSideKeys k;
    // The block holds client MAC secret, server MAC secret, client key, server key. For suite
    // 0x0003 they start at 0, 16, 32 and 37.
    k.mac = slice(client ? 0 : suite.hashSize, suite.hashSize);
    k.key = slice(2 * suite.hashSize + (client ? 0 : suite.keyMaterial), suite.keyMaterial);
    if (suite.exportable) {
        const Bytes randoms = cat(clientRandom, serverRandom);
        k.key = referencePrf(k.key, client ? "client write key" : "server write key", randoms, 16);
        if (suite.rc2) {
            // PRF with an empty secret: HMAC with an empty key equals one with 64 zero bytes.
            const Bytes zero(64, 0);
            // One round of each P_hash is enough: HMAC(x) is A(1), and HMAC(A(1) || x) is the
            // first output block. MD5 gives exactly the 16 bytes needed, and SHA1 gives 20, of
            // which the first 16 are used.
            const Bytes x = cat(textBytes("IV block"), randoms);
            const Bytes md5 = referenceHmac("MD5", zero, cat(referenceHmac("MD5", zero, x), x));
            const Bytes sha = referenceHmac("SHA1", zero, cat(referenceHmac("SHA1", zero, x), x));
            Bytes ivBlock(16);
            for (std::size_t i = 0; i < 16; ++i)
                ivBlock[i] = md5[i] ^ sha[i];
            // Both sides derive the same 16-byte block; the client takes its first half and the
            // server its second.
            k.iv = client ? Bytes(ivBlock.begin(), ivBlock.begin() + 8)
                          : Bytes(ivBlock.begin() + 8, ivBlock.end());
        }
    }
    return k;
}

inline Bytes referenceMacInput(std::uint8_t type, const Bytes& content) {
    // The eight zero bytes are the record sequence number, so the result fits only the first
    // record sent under a key. The length that follows counts the content alone, without MAC or
    // padding.
    Bytes in(8, 0);
    in.insert(in.end(), {type, 3, 1, static_cast<std::uint8_t>(content.size() >> 8),
                         static_cast<std::uint8_t>(content.size())});
    return cat(in, content);
}

// Protects (or opens, returning content || MAC without padding) one record's content.
inline Bytes referenceProtect(const ReferenceSuite& suite, const ReferenceSideKeys& k,
                              const Bytes& content) {
    // The MAC is made for content type 22, handshake. Cipher state also starts afresh on each
    // call, so nothing carries over to a second record.
    Bytes plain = cat(content, referenceHmac(suite.digest, k.mac, referenceMacInput(22, content)));
    if (suite.rc2) {
        // The padding bytes and the length byte after them all hold the same value. 16 bytes of
        // content plus a 16-byte MAC make 32, so pad is 7 and eight bytes of 7 bring the total to
        // 40.
        const auto pad = static_cast<std::uint8_t>(7 - plain.size() % 8);
        plain.insert(plain.end(), pad + 1u, pad);
        return referenceCipher("RC2-CBC", k.key, k.iv, 40, true, plain);
    }
    return referenceCipher("RC4", k.key, {}, 0, true, plain);
}

// Takes the keys of the side that sent the fragment. The MAC is left on the end unchecked, for the
// caller to compare.
inline Bytes referenceOpen(const ReferenceSuite& suite, const ReferenceSideKeys& k,
                           const Bytes& fragment) {
    if (suite.rc2) {
        Bytes plain = referenceCipher("RC2-CBC", k.key, k.iv, 40, false, fragment);
        // The last byte counts the padding before it, so 40 bytes ending in 7 shrink to 32. An
        // empty result has no last byte to read.
        if (!plain.empty())
            plain.resize(plain.size() - plain.back() - 1);
        return plain;
    }
    return referenceCipher("RC4", k.key, {}, 0, false, fragment);
}

inline Bytes md5sha1(const Bytes& data) {
    // 16 bytes of MD5 followed by 20 of SHA1, the joint digest TLS 1.0 uses for handshake hashes
    // and RSA signatures.
    Bytes out(36);
    EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(data.data(), data.size(), out.data() + 16, nullptr, EVP_sha1(), nullptr);
    return out;
}

// One TLS 1.0 record and one handshake message as a server lays them out.
inline Bytes record(std::uint8_t type, const Bytes& content) {
    // The length takes two bytes, high byte first: 300 bytes of content give 1, 44.
    return cat(Bytes{type, 3, 1, static_cast<std::uint8_t>(content.size() >> 8),
                     static_cast<std::uint8_t>(content.size())},
               content);
}

inline Bytes handshakeMessage(std::uint8_t type, const Bytes& body) {
    // Unlike a record, a handshake message has a three-byte length and no version.
    return cat(Bytes{type, static_cast<std::uint8_t>(body.size() >> 16),
                     static_cast<std::uint8_t>(body.size() >> 8),
                     static_cast<std::uint8_t>(body.size())},
               body);
}

// The server's first flight's handshake messages: server_hello (no session
// id, null compression), Certificate with one certificate, certificate_request
// and server_hello_done.
inline Bytes serverFirstMessages(std::uint16_t suite, const Bytes& serverRandom,
                                 const Bytes& serverCert) {
    // The random is inserted as given, so it must be 32 bytes for the fields after it to fall in
    // place.
    const Bytes helloBody = cat(cat(Bytes{3, 1}, serverRandom),
                                Bytes{0, static_cast<std::uint8_t>(suite >> 8),
                                      static_cast<std::uint8_t>(suite), 0});
    const std::size_t n = serverCert.size();
    // The list length includes the certificate's own three-byte length: for n = 500 it is 503 (0,
    // 1, 247), followed by 500 (0, 1, 244). The top bytes are fixed at 0, so n + 3 must fit in 16
    // bits.
    const Bytes certBody{0, static_cast<std::uint8_t>((n + 3) >> 8),
                         static_cast<std::uint8_t>(n + 3), 0, static_cast<std::uint8_t>(n >> 8),
                         static_cast<std::uint8_t>(n)};
    // The messages are joined without record headers; record() can wrap them. The request body
    // names one certificate type, 1, and an empty list of authorities.
    return cat(cat(handshakeMessage(2, helloBody), handshakeMessage(11, cat(certBody, serverCert))),
               cat(handshakeMessage(13, fromHex("0101 0000")), handshakeMessage(14, {})));
}

} // namespace orv::test
