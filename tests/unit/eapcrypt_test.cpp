// Certificate verification, pre-master encryption and handshake signing of
// the EAP-TLS client, with keys and certificates made by the test.
#include "eaptls/eapcrypt.h"
#include "tests/support/temp_root.h"
#include "tests/unit/tls_reference.h"
#include "tests/unit/tls_test_pki.h"

#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orv {
namespace {

using test::Bytes;
using test::Cert;
using test::Key;
using test::TestPki;

// ---- eapcrypt_verify_cert ----

struct VerifyRow {
    const char* name;
    // Builds the server blob and writes the root file; returns the blob.
    std::function<Bytes(TestPki&, const std::filesystem::path& root)> setUp;
    int result;
    const char* trace; // empty when none is expected
};

// The two numbers near the end of each makeCert call bound the validity in seconds from now: -60
// and 86400 mean from a minute ago until a day ahead. The reasons after "failed to verify cert
// error: " are OpenSSL's own texts, so a library release that words them differently changes what
// these rows must expect.
const VerifyRow kVerifyRows[] = {
    {"signed_by_the_root",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         return test::der(pki.server.get());
     },
     0, ""},
    {"further_certificates_in_the_blob_ignored",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         // Three length bytes and three bytes of data, the form in which TLS lists its next
         // certificate. They are not a valid certificate, so the row passes only if reading stops
         // after the first one.
         return test::cat(test::der(pki.server.get()), Bytes{0, 0, 3, 1, 2, 3});
     },
     0, ""},
    {"intermediate_not_in_the_root_file",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         Cert server = test::makeCert("server", pki.serverKey.get(), pki.intermediate.get(),
                                      pki.intermediateKey.get(), -60, 86400, false);
         // The server sends its intermediate too; it is not offered to the verifier.
         const Bytes leaf = test::der(server.get());
         // The appended intermediate is genuine, so the failure comes from where it was found and
         // not from its contents. Its length goes into the lower two of three bytes, enough for
         // 65535 bytes.
         const Bytes inter = test::der(pki.intermediate.get());
         Bytes blob = leaf;
         blob.insert(blob.end(), {0, static_cast<std::uint8_t>(inter.size() >> 8),
                                  static_cast<std::uint8_t>(inter.size())});
         return test::cat(blob, inter);
     },
     -1, "failed to verify cert error: unable to get local issuer certificate\n"},
    {"intermediate_in_the_root_file",
     [](TestPki& pki, const auto& root) {
         // The same kind of leaf as in the row before, now with its issuer in the root file. The
         // chain leaf, intermediate, CA can then be completed, so the file must be read past its
         // first certificate.
         test::writePemCerts(root, {pki.ca.get(), pki.intermediate.get()});
         Cert server = test::makeCert("server", pki.serverKey.get(), pki.intermediate.get(),
                                      pki.intermediateKey.get(), -60, 86400, false);
         return test::der(server.get());
     },
     0, ""},
    {"expired",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         // Valid from two hours ago until one hour ago. Issuer and signature are right, which
         // leaves the dates as the reason for refusal.
         Cert server = test::makeCert("server", pki.serverKey.get(), pki.ca.get(), pki.caKey.get(),
                                      -7200, -3600, false);
         return test::der(server.get());
     },
     -1, "failed to verify cert error: certificate has expired\n"},
    {"not_yet_valid",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         Cert server = test::makeCert("server", pki.serverKey.get(), pki.ca.get(), pki.caKey.get(),
                                      3600, 7200, false);
         return test::der(server.get());
     },
     -1, "failed to verify cert error: certificate is not yet valid\n"},
    {"self_signed_stranger",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         // Null for the issuer and its key makes the certificate sign itself.
         Cert server =
             test::makeCert("stranger", pki.serverKey.get(), nullptr, nullptr, -60, 86400, false);
         return test::der(server.get());
     },
     -1, "failed to verify cert error: self-signed certificate\n"},
    {"signed_by_another_key",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         // The issuer is the trusted CA, but the signature is made with the client's key. Looking
         // up the issuer by name therefore succeeds, and it is the signature check that must
         // refuse the certificate.
         Cert server = test::makeCert("server", pki.serverKey.get(), pki.ca.get(),
                                      pki.clientKey.get(), -60, 86400, false);
         return test::der(server.get());
     },
     -1, "failed to verify cert error: certificate signature failure\n"},
    {"root_file_missing", [](TestPki& pki, const auto&) { return test::der(pki.server.get()); }, -1,
     "Error loading file"},
    {"blob_not_der",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         // The DER header 30 82 10 00 announces 0x1000 = 4096 bytes of content and three follow,
         // so the parser has to stop with an error.
         return Bytes{0x30, 0x82, 0x10, 0x00, 1, 2, 3};
     },
     -1, "Failed to get server cert 2"},
    // An empty blob gives the memory reader nothing to wrap.
    {"empty_blob",
     [](TestPki& pki, const auto& root) {
         test::writePemCerts(root, {pki.ca.get()});
         return Bytes{};
     },
     -1, "Failed to get server cert 1"},
};

class VerifyCert : public ::testing::TestWithParam<VerifyRow> {};

TEST_P(VerifyCert, ResultAndTrace) {
    const VerifyRow& row = GetParam();
    test::TempRoot dir;
    TestPki pki;
    const auto root = dir.path() / "root.pem";
    // The set-up runs before the reporter exists, so the traces counted below come from the
    // verification.
    const Bytes blob = row.setUp(pki, root);
    test::RecordingReporter reporter;
    EXPECT_EQ(eapcrypt_verify_cert(blob.data(), blob.size(), root.c_str()), row.result);
    if (*row.trace) {
        // One trace per failure: a second one, or none at all, fails the row. The ASSERT also
        // protects the index on the next line.
        ASSERT_EQ(reporter.traces.size(), 1u);
        EXPECT_EQ(reporter.traces[0], std::string("eapcrypt_verify_cert: ") + row.trace);
    } else {
        EXPECT_TRUE(reporter.traces.empty());
    }
    EXPECT_TRUE(reporter.lines.empty()); // trace texts reach no output
}

// GoogleTest puts the row name into the test name, so names have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VerifyCert, ::testing::ValuesIn(kVerifyRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- eapcrypt_encrypt_data ----

Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& in) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    Bytes out(512);
    // Holds the buffer size going in and the plaintext size coming out, and the vector is cut to
    // it. 512 bytes is enough for keys up to 4096 bits.
    std::size_t length = out.size();
    EXPECT_EQ(EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size()), 1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

struct EncryptRow {
    const char* name;
    std::function<Key()> key; // null: the blob is not a certificate
    int result;
    std::size_t length;
    const char* lastLine;
};

// The ciphertext is as long as the RSA modulus: 1024 / 8 = 128 bytes. The accepted limit is 200
// bytes, so 1600 bits (200) passes while 1608 bits (201) is refused, as is 2048 bits (256).
const EncryptRow kEncryptRows[] = {
    {"rsa_1024", [] { return test::rsaKey(1024); }, 0, 128, ""},
    {"rsa_1600_is_200_bytes", [] { return test::rsaKey(1600); }, 0, 200, ""},
    {"rsa_1608_is_201_bytes", [] { return test::rsaKey(1608); }, -1, 0,
     "Memory Error in eapcrypt_encrypt_data()\n"},
    {"rsa_2048_refused", [] { return test::rsaKey(2048); }, -1, 0,
     "Memory Error in eapcrypt_encrypt_data()\n"},
    {"dsa_refused", [] { return test::dsaKey(); }, -1, 0, "Client cert was not RSA type\n"},
    {"not_a_certificate", nullptr, -1, 0, "Failed to get certificate\n"},
};

class EncryptData : public ::testing::TestWithParam<EncryptRow> {};

TEST_P(EncryptData, ResultLengthAndLine) {
    const EncryptRow& row = GetParam();
    TestPki pki;
    // A row built with nullptr holds an empty std::function, which would throw if called. The key
    // then stays null and the blob keeps its three bytes, which are not a certificate.
    Key key = row.key ? row.key() : nullptr;
    Bytes blob{1, 2, 3};
    if (key) {
        Cert cert =
            test::makeCert("server", key.get(), pki.ca.get(), pki.caKey.get(), -60, 86400, false);
        blob = test::der(cert.get());
    }
    // Shaped like a TLS pre-master secret: the version bytes 3, 1 and 46 more bytes, 48 in total.
    const Bytes secret = test::cat(Bytes{3, 1}, Bytes(46, 0x42));
    test::RecordingReporter reporter;
    // The output starts with one byte in it, so a refusal that left the vector alone would fail
    // the check for length 0.
    Bytes out{9};
    EXPECT_EQ(eapcrypt_encrypt_data(blob.data(), blob.size(), secret.data(), secret.size(), out),
              row.result);
    EXPECT_EQ(out.size(), row.length);
    if (row.result == 0) {
        EXPECT_EQ(rsaDecrypt(key.get(), out), secret);
        // Only the public key in PEM, as a diagnostic.
        EXPECT_EQ(reporter.allLines().rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    } else {
        ASSERT_FALSE(reporter.lines.empty());
        // The refusal must be the last line. Lines before it are not compared.
        EXPECT_EQ(reporter.lines.back(), row.lastLine);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, EncryptData, ::testing::ValuesIn(kEncryptRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- eapcrypt_sign_data ----

// The 36 bytes a PKCS #1 v1.5 signature carries, recovered with the public key.
Bytes recover(EVP_PKEY* key, const Bytes& signature) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // No digest is set on the context, so OpenSSL strips the padding and returns the block as it
    // was signed. A DigestInfo prefix would therefore appear in the result and make it longer than
    // 36 bytes.
    EVP_PKEY_verify_recover_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    Bytes out(512);
    std::size_t length = out.size();
    EXPECT_EQ(EVP_PKEY_verify_recover(ctx, out.data(), &length, signature.data(), signature.size()),
              1);
    out.resize(length);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The input to an RSA signature in TLS 1.0: 16 bytes of MD5, then 20 bytes of SHA-1 written at
// offset 16.
Bytes md5sha1(const Bytes& data) {
    Bytes out(36);
    EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(data.data(), data.size(), out.data() + 16, nullptr, EVP_sha1(), nullptr);
    return out;
}

struct SignRow {
    const char* name;
    std::function<Key()> key;
    const char* filePassPhrase;  // the key file is encrypted under it (null: plain)
    const char* givenPassPhrase; // what the client passes
    // When false the key is still made but not written, so the path names a file that does not
    // exist.
    bool writeFile;
    int result;
    std::size_t length;
    const char* line;
};

const char* const kPass = "maple";

// Signing has no 200-byte limit like the encryption above: a 2048-bit key gives a 256-byte
// signature. A pass phrase given for a plain key file does no harm. A wrong one, a missing one and
// a DSA key end in the same line, so the text does not tell them apart.
const SignRow kSignRows[] = {
    {"rsa_1024_plain", [] { return test::rsaKey(1024); }, nullptr, kPass, true, 0, 128, ""},
    {"rsa_1024_encrypted", [] { return test::rsaKey(1024); }, kPass, kPass, true, 0, 128, ""},
    {"rsa_2048_signs_into_a_modulus_sized_buffer", [] { return test::rsaKey(2048); }, kPass, kPass,
     true, 0, 256, ""},
    {"wrong_pass_phrase", [] { return test::rsaKey(1024); }, kPass, "cedar", true, -1, 0,
     "Could not read private key from file\n"},
    {"no_pass_phrase_never_prompts", [] { return test::rsaKey(1024); }, kPass, nullptr, true, -1, 0,
     "Could not read private key from file\n"},
    {"dsa_key_refused", [] { return test::dsaKey(); }, nullptr, kPass, true, -1, 0,
     "Could not read private key from file\n"},
    {"missing_file", [] { return test::rsaKey(1024); }, nullptr, kPass, false, -1, 0,
     "Could not open Private key file\n"},
};

class SignData : public ::testing::TestWithParam<SignRow> {};

TEST_P(SignData, ResultLengthAndSignature) {
    const SignRow& row = GetParam();
    test::TempRoot dir;
    // The key stays in memory next to the file, so the signature can be checked against it after
    // the code under test has read the file.
    Key key = row.key();
    const auto path = dir.path() / "client.key";
    if (row.writeFile)
        test::writeKey(path, key.get(), row.filePassPhrase);
    const Bytes handshake = test::textBytes("every handshake message so far");
    test::RecordingReporter reporter;
    Bytes out{9};
    EXPECT_EQ(eapcrypt_sign_data(path.c_str(), handshake.data(), handshake.size(),
                                 row.givenPassPhrase, out),
              row.result);
    EXPECT_EQ(out.size(), row.length);
    // The whole output is compared, so a successful signing must print nothing and a failure must
    // print its one line.
    EXPECT_EQ(reporter.allLines(), row.line);
    if (row.result == 0) {
        // No DigestInfo: the block holds exactly MD5 || SHA-1.
        EXPECT_EQ(recover(key.get(), out), md5sha1(handshake));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SignData, ::testing::ValuesIn(kSignRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv
