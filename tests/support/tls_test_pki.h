// Test keys and certificates made at test time with OpenSSL's C API: RSA and
// DSA keys, a CA, an intermediate, server and client certificates with any
// validity period; written to files of a temporary directory when needed.
// Header-only: a test that includes it links OpenSSL::Crypto.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

inline Key rsaKey(unsigned bits) {
    return Key(EVP_RSA_gen(bits));
}

inline Key dsaKey() {
    EVP_PKEY_CTX* paramCtx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* params = nullptr;
    EVP_PKEY_paramgen_init(paramCtx);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx, 1024);
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramCtx, 160);
    EVP_PKEY_paramgen(paramCtx, &params);
    EVP_PKEY_CTX_free(paramCtx);
    EVP_PKEY_CTX* keyCtx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(keyCtx);
    EVP_PKEY_keygen(keyCtx, &key);
    EVP_PKEY_CTX_free(keyCtx);
    EVP_PKEY_free(params);
    return Key(key);
}

// A certificate for key, issued by issuer (self-signed when issuer is null),
// valid from now + notBefore to now + notAfter seconds.
inline Cert makeCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                     long notBefore, long notAfter, bool ca) {
    static long serial = 1;
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    const char* constraints = ca ? "critical,CA:TRUE" : "CA:FALSE";
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, const_cast<char*>(constraints));
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
    if (ca) {
        ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage,
                                  const_cast<char*>("critical,keyCertSign,cRLSign"));
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    EXPECT_GT(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()), 0);
    return cert;
}

inline std::vector<std::uint8_t> der(X509* cert) {
    unsigned char* out = nullptr;
    const int length = i2d_X509(cert, &out);
    std::vector<std::uint8_t> bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

inline void writePemCerts(const std::filesystem::path& path, std::initializer_list<X509*> certs) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    for (X509* cert : certs)
        PEM_write_X509(file, cert);
    std::fclose(file);
}

// The private key in PEM, encrypted with AES-128-CBC under passPhrase when one is given.
inline void writeKey(const std::filesystem::path& path, EVP_PKEY* key,
                     const char* passPhrase = nullptr) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const EVP_CIPHER* cipher = passPhrase ? EVP_aes_128_cbc() : nullptr;
    PEM_write_PrivateKey(file, key, cipher,
                         passPhrase ? reinterpret_cast<const unsigned char*>(passPhrase) : nullptr,
                         passPhrase ? static_cast<int>(std::strlen(passPhrase)) : 0, nullptr,
                         nullptr);
    std::fclose(file);
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A CA, an intermediate under it, and RSA keys for a server and a client.
struct TestPki {
    Key caKey = rsaKey(1024);
    Cert ca = makeCert("Test Root CA", caKey.get(), nullptr, nullptr, -3600, 86400, true);
    Key intermediateKey = rsaKey(1024);
    Cert intermediate = makeCert("Test Intermediate CA", intermediateKey.get(), ca.get(),
                                 caKey.get(), -3600, 86400, true);
    Key serverKey = rsaKey(1024);
    Cert server = makeCert("server", serverKey.get(), ca.get(), caKey.get(), -3600, 86400, false);
    Key clientKey = rsaKey(1024);
    Cert client = makeCert("client", clientKey.get(), ca.get(), caKey.get(), -3600, 86400, false);
};

} // namespace orv::test
