// The client's handshake messages byte for byte, the final flight's length
// and fragments, and a whole handshake against a server played by the test
// with independent computations (OpenSSL's TLS1-PRF, HMAC, RC4, RC2, RSA).
#include "eaptls/eapcrypt.h"
#include "eaptls/session.h"
#include "eaptls/tls_crypto.h"
#include "eaptls/tls_handshake.h"
#include "eaptls/tls_records.h"
#include "tests/support/temp_root.h"
#include "tests/unit/tls_reference.h"
#include "tests/unit/tls_test_pki.h"

#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orv {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;

// Encrypts the client key file in the fixtures and is handed to the session to open it; one test
// swaps in another phrase to make the read fail.
const char* const kPass = "maple";

Bytes rsaOp(EVP_PKEY* key, const Bytes& in, bool decrypt) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_verify_recover_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    Bytes out(512);
    // Carries the buffer's capacity in and the real result size out; 512 bytes are enough for keys
    // of up to 4096 bits.
    std::size_t length = out.size();
    const int ok = decrypt
                       ? EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size())
                       : EVP_PKEY_verify_recover(ctx, out.data(), &length, in.data(), in.size());
    EXPECT_EQ(ok, 1);
    out.resize(ok == 1 ? length : 0);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// Turns a fixed-size session array into a vector, so that it can be joined with cat and compared
// with other vectors.
Bytes bytesOf(const auto& array) {
    return Bytes(array.begin(), array.end());
}

// Taking the field as an array reference keeps its size, so sizeof gives the whole buffer and not
// a pointer's. The strict limit leaves room for the closing NUL. A failed ASSERT returns from this
// helper only: the caller runs on with the field unchanged.
void setPath(char (&field)[kEapTlsSettingSize], const std::filesystem::path& path) {
    ASSERT_LT(path.string().size(), kEapTlsSettingSize);
    std::snprintf(field, sizeof field, "%s", path.c_str());
}

// A session after the client hello and the server's first flight, with its files.
struct Handshake {
    test::TempRoot dir;
    test::TestPki pki;
    eaptls_session session;
    // Holds exactly what client.der contains, which is a real certificate only when no size was
    // asked for.
    Bytes clientCert;

    // A nonzero certFileSize replaces the certificate with a byte pattern of that length, which
    // works because the builder copies the file without decoding it. The server's certificate,
    // random and suite are put straight into the session instead of being parsed, so the handshake
    // buffer holds the client hello alone.
    explicit Handshake(std::uint16_t suite = 0x0004, std::size_t certFileSize = 0) {
        clientCert = test::der(pki.client.get());
        if (certFileSize) {
            clientCert.resize(certFileSize);
            for (std::size_t i = 0; i < certFileSize; ++i)
                clientCert[i] = static_cast<std::uint8_t>(i * 13);
        }
        test::writeBytes(dir.path() / "client.der", clientCert);
        test::writeKey(dir.path() / "client.key", pki.clientKey.get(), kPass);
        test::writePemCerts(dir.path() / "root.pem", {pki.ca.get()});
        setPath(session.client_cert_path, dir.path() / "client.der");
        setPath(session.private_key_path, dir.path() / "client.key");
        setPath(session.root_cert_path, dir.path() / "root.pem");
        session.pass_phrase = kPass;
        // The checks here are EXPECT because a fatal ASSERT cannot be used in a constructor.
        EXPECT_EQ(eaptls_make_randoms(session), 0);
        Bytes hello;
        // Building the hello also starts the handshake buffer: its 65 bytes are the "before" part
        // that later tests compare with.
        EXPECT_EQ(eaptls_build_client_hello(session, hello), 0);
        session.server_cert = test::der(pki.server.get());
        // Runs from 0xF0 down to 0xD1, so the value is the same in each run and its bytes all
        // differ.
        for (std::size_t i = 0; i < 32; ++i)
            session.server_random[i] = static_cast<std::uint8_t>(0xF0 - i);
        // High byte first, as on the wire: 0x0064 becomes {0x00, 0x64}.
        session.cipher_suite = {static_cast<std::uint8_t>(suite >> 8),
                                static_cast<std::uint8_t>(suite)};
    }
};

// The lengths nest: the body is 2 + 32 + 1 + 2 + 22 + 1 + 1 = 61 (0x3d), the handshake message 65
// (0x41), the record 70 (0x46), and the flags byte and four-byte total length bring it to 75.
// Adding or dropping a suite moves all of these numbers.
TEST(ClientHello, SeventyFiveBytesAsLaidOut) {
    eaptls_session session;
    ASSERT_EQ(eaptls_make_randoms(session), 0);
    Bytes out;
    ASSERT_EQ(eaptls_build_client_hello(session, out), 0);
    const Bytes expected =
        cat(cat(fromHex("80 00000046 1603010041 0100003d 0301"), bytesOf(session.client_random)),
            fromHex("00 0016 0004 0005 000a 0009 0064 0062 0003 0006 0013 "
                    "0012 0063 01 00"));
    ASSERT_EQ(out.size(), 75u);
    EXPECT_EQ(out, expected);
    // The first 10 bytes are the flags, the total length and the record header. TLS hashes
    // handshake messages without such framing, so the buffer must start at the message type.
    EXPECT_EQ(session.handshake_messages, Bytes(out.begin() + 10, out.end()));
}

TEST(ClientHello, TwoHandshakesDifferOnlyInTheRandom) {
    eaptls_session first, second;
    ASSERT_EQ(eaptls_make_randoms(first), 0);
    ASSERT_EQ(eaptls_make_randoms(second), 0);
    Bytes a, b;
    eaptls_build_client_hello(first, a);
    eaptls_build_client_hello(second, b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The random fills offsets 16 to 47, after 1 + 4 + 5 + 4 bytes of framing and headers and
        // the 2 version bytes.
        if (i < 16 || i >= 48) {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    }
    EXPECT_NE(Bytes(a.begin() + 16, a.begin() + 48), Bytes(b.begin() + 16, b.begin() + 48));
}

// The second call must replace both values, and since the two version bytes stay the same, the
// changed secret can only come from the other 46.
TEST(MakeRandoms, VersionThenFortySixFreshBytes) {
    eaptls_session session;
    ASSERT_EQ(eaptls_make_randoms(session), 0);
    const Bytes firstSecret = bytesOf(session.pre_master_secret);
    const Bytes firstRandom = bytesOf(session.client_random);
    ASSERT_EQ(eaptls_make_randoms(session), 0);
    EXPECT_EQ(session.pre_master_secret[0], 3);
    EXPECT_EQ(session.pre_master_secret[1], 1);
    EXPECT_NE(bytesOf(session.pre_master_secret), firstSecret);
    EXPECT_NE(bytesOf(session.client_random), firstRandom);
}

// Order matters because CertificateVerify and Finished hash the buffer as one run of bytes.
TEST(SaveHandshake, AppendsInOrder) {
    eaptls_session session;
    const Bytes a{1, 2, 3}, b{4, 5};
    eaptls_save_handshake(session, a.data(), a.size());
    eaptls_save_handshake(session, b.data(), b.size());
    EXPECT_EQ(session.handshake_messages, (Bytes{1, 2, 3, 4, 5}));
}

struct CertRow {
    const char* name;
    std::size_t fileSize;
    // How many certificate bytes reach the message: the file size, capped at 40000.
    std::size_t sent;
    bool truncated;
};

class BuildCert : public ::testing::TestWithParam<CertRow> {};

// A file over the limit is not an error: the builder still returns 0, sends the first 40000 bytes
// and logs one line.
TEST_P(BuildCert, FileSentUnchangedUpTo40000Bytes) {
    const CertRow& row = GetParam();
    test::TempRoot dir;
    Bytes file(row.fileSize);
    // Repeats CR, LF and Ctrl-Z, the bytes that a file opened in text mode could convert or take
    // for the end of the file.
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x0D : i % 3 == 1 ? 0x0A : 0x1A);
    const auto path = dir.path() / "client.der";
    test::writeBytes(path, file);
    eaptls_session session;
    setPath(session.client_cert_path, path);
    test::RecordingReporter reporter;
    Bytes message;
    ASSERT_EQ(eaptls_build_cert(session, message), 0);
    const std::size_t n = row.sent;
    // Three lengths nest, each counting what follows it: the message body, the certificate list,
    // then the certificate. For 40000 bytes they are 0x9C46, 0x9C43 and 0x9C40; for an empty file
    // 6, 3 and 0.
    Bytes expected{11,
                   static_cast<std::uint8_t>((n + 6) >> 16),
                   static_cast<std::uint8_t>((n + 6) >> 8),
                   static_cast<std::uint8_t>(n + 6),
                   static_cast<std::uint8_t>((n + 3) >> 16),
                   static_cast<std::uint8_t>((n + 3) >> 8),
                   static_cast<std::uint8_t>(n + 3),
                   static_cast<std::uint8_t>(n >> 16),
                   static_cast<std::uint8_t>(n >> 8),
                   static_cast<std::uint8_t>(n)};
    expected.insert(expected.end(), file.begin(), file.begin() + static_cast<long>(n));
    EXPECT_EQ(message, expected);
    EXPECT_EQ(session.handshake_messages, expected);
    EXPECT_EQ(reporter.allLines(),
              row.truncated ? "(EAPTLS) File '" + path.string() + "' is too large, truncating.\n"
                            : "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BuildCert,
                         ::testing::Values(CertRow{"empty", 0, 0, false},
                                           CertRow{"one_byte", 1, 1, false},
                                           CertRow{"crlf_and_ctrl_z_1000", 1000, 1000, false},
                                           CertRow{"exactly_40000", 40000, 40000, false},
                                           CertRow{"40001_cut", 40001, 40000, true},
                                           CertRow{"70000_cut", 70000, 40000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildCert, MissingFile) {
    eaptls_session session;
    setPath(session.client_cert_path, "/nonexistent/client.der");
    test::RecordingReporter reporter;
    // Starts non-empty so that the check below proves the failing builder clears its output.
    Bytes message{1};
    EXPECT_EQ(eaptls_build_cert(session, message), -1);
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(reporter.allLines(), "(EAPTLS) Failed to open the client certificate file.\n");
}

// PKCS#1 encryption padding is random, so the ciphertext differs from run to run and cannot be
// compared; the test decrypts it with the server's private key instead.
TEST(BuildCke, PreMasterSecretToTheServerKey) {
    Handshake h;
    const Bytes before = h.session.handshake_messages;
    Bytes message;
    ASSERT_EQ(eaptls_build_cke(h.session, message), 0);
    // 4 header bytes, 2 ciphertext length bytes and 128 bytes of ciphertext from a 1024-bit key;
    // the header's length 0x82 is the last two parts together.
    ASSERT_EQ(message.size(), 134u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 6), fromHex("10000082 0080"));
    EXPECT_EQ(rsaOp(h.pki.serverKey.get(), Bytes(message.begin() + 6, message.end()), true),
              bytesOf(h.session.pre_master_secret));
    EXPECT_EQ(h.session.handshake_messages, cat(before, message));
}

// A 2048-bit key would give 256 bytes of ciphertext, twice what the accepted key gives. The inner
// function's line comes first and the builder's own line last.
TEST(BuildCke, TwoThousandBitServerKeyRefused) {
    Handshake h;
    test::Key big = test::rsaKey(2048);
    test::Cert cert =
        test::makeCert("server", big.get(), h.pki.ca.get(), h.pki.caKey.get(), -60, 86400, false);
    h.session.server_cert = test::der(cert.get());
    test::RecordingReporter reporter;
    Bytes message;
    EXPECT_EQ(eaptls_build_cke(h.session, message), -1);
    // Fatal, because the next check indexes two back from the end.
    ASSERT_GE(reporter.lines.size(), 2u);
    EXPECT_EQ(reporter.lines[reporter.lines.size() - 2],
              "Memory Error in eapcrypt_encrypt_data()\n");
    EXPECT_EQ(reporter.lines.back(), "(EAPTLS) Failed to encrypt pre-master-secret\n");
}

TEST(BuildCv, SignsEverythingSoFar) {
    Handshake h;
    Bytes cke;
    ASSERT_EQ(eaptls_build_cke(h.session, cke), 0);
    // Copied before the call: the signature covers the client hello and the key exchange but not
    // the CertificateVerify itself, which is appended only afterwards.
    const Bytes before = h.session.handshake_messages;
    Bytes message;
    ASSERT_EQ(eaptls_build_cv(h.session, message), 0);
    ASSERT_EQ(message.size(), 134u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 6), fromHex("0f000082 0080"));
    // The signed value is the MD5 hash followed by the SHA-1 hash, 16 + 20 = 36 bytes.
    EXPECT_EQ(rsaOp(h.pki.clientKey.get(), Bytes(message.begin() + 6, message.end()), false),
              test::md5sha1(before));
    EXPECT_EQ(h.session.handshake_messages, cat(before, message));
}

TEST(BuildCv, WrongPassPhrase) {
    Handshake h;
    // The key file was already encrypted under kPass, so changing the phrase now makes only the
    // reading of the key fail.
    h.session.pass_phrase = "cedar";
    test::RecordingReporter reporter;
    Bytes message;
    EXPECT_EQ(eaptls_build_cv(h.session, message), -1);
    EXPECT_EQ(reporter.allLines(), "Could not read private key from file\n"
                                   "(EAPTLS) Failed to sign handshake messages\n");
}

// The message is one byte that alternates with each call on the same session, 1 and then 0, so
// building it twice in a handshake would send the wrong value. ChangeCipherSpec is not a handshake
// message and stays out of the buffer.
TEST(BuildCcs, FlipsTheWriteFlag) {
    eaptls_session session;
    Bytes message;
    ASSERT_EQ(eaptls_build_ccs(session, message), 0);
    EXPECT_EQ(message, Bytes{1});
    EXPECT_TRUE(session.handshake_messages.empty());
    ASSERT_EQ(eaptls_build_ccs(session, message), 0);
    EXPECT_EQ(message, Bytes{0});
}

// Building Finished also derives the master secret and leaves it in the session. The hash covers
// the buffer as it stood before the call; the new 16-byte message, 4 of header and 12 of verify
// data, is appended afterwards.
TEST(BuildFinish, VerifyDataOverEverythingSoFar) {
    Handshake h;
    const Bytes before = h.session.handshake_messages;
    Bytes message;
    ASSERT_EQ(eaptls_build_finish(h.session, message), 0);
    // The seed is the client random and then the server random; swapping them would give a
    // different secret.
    const Bytes master = test::referencePrf(
        bytesOf(h.session.pre_master_secret), "master secret",
        cat(bytesOf(h.session.client_random), bytesOf(h.session.server_random)), 48);
    EXPECT_EQ(bytesOf(h.session.master_secret), master);
    EXPECT_EQ(message, cat(fromHex("1400000c"), test::referencePrf(master, "client finished",
                                                                   test::md5sha1(before), 12)));
    EXPECT_EQ(h.session.handshake_messages, cat(before, message));
}

struct FlightRow {
    const char* name;
    std::uint16_t suite;
    std::size_t certFile;
    // Size of the Finished after protection: 16 plain bytes plus the MAC, so 32 with MD5 and 36
    // with SHA-1. The RC2 block suite has 32 bytes before padding and needs a full extra block of
    // 8, because CBC padding is at least one byte: 40.
    std::size_t finishedFragment;
    // 0x80 says that the total length is included; 0x40 is added when more fragments follow.
    std::uint8_t flags;
};

// T = certificate file + 10 + 134 (ClientKeyExchange) + 134 (CertificateVerify)
//     + 1 (ChangeCipherSpec) + protected Finished + 15 (three record headers)
std::size_t flightLength(const FlightRow& row) {
    // For the 1072-byte file: 1072 + 10 + 134 + 134 + 1 + 32 + 15 = 1398, the longest flight that
    // goes out in one packet.
    return row.certFile + 10 + 134 + 134 + 1 + row.finishedFragment + 15;
}

class ClientFinal : public ::testing::TestWithParam<FlightRow> {};

TEST_P(ClientFinal, LengthFormulaAndFirstFragment) {
    const FlightRow& row = GetParam();
    Handshake h(row.suite, row.certFile);
    test::RecordingReporter reporter;
    Bytes out;
    ASSERT_EQ(eaptls_build_client_final(h.session, out), 0);
    const std::size_t total = flightLength(row);
    const Bytes& flight = h.session.outgoing_flight;
    ASSERT_EQ(flight.size(), total);
    EXPECT_EQ(out[0], row.flags);
    // This is the length of the whole flight, not of this fragment: 3000 is sent as 00 00 0B B8.
    // The flights here fit in 16 bits, so the upper two bytes are zero.
    EXPECT_EQ(
        Bytes(out.begin() + 1, out.begin() + 5),
        (Bytes{0, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)}));
    const std::size_t sent = std::min<std::size_t>(total, kEapTlsMaxFragment);
    EXPECT_EQ(Bytes(out.begin() + 5, out.end()),
              Bytes(flight.begin(), flight.begin() + static_cast<long>(sent)));
    // Cursor and remainder must add up to the total, as the next fragment starts from them. A
    // 1399-byte flight leaves 1 byte, one of 3000 leaves 1602.
    EXPECT_EQ(h.session.outgoing_cursor, sent);
    EXPECT_EQ(h.session.outgoing_remaining, total - sent);
    // Record 1 holds Certificate, ClientKeyExchange and CertificateVerify.
    const std::size_t first = row.certFile + 10 + 134 + 134;
    // With a 1000-byte file the content is 1278 bytes, so the length bytes are 04 FE.
    EXPECT_EQ(
        Bytes(flight.begin(), flight.begin() + 5),
        (Bytes{22, 3, 1, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first)}));
    // Record 2: the ChangeCipherSpec byte 1; record 3: the protected Finished.
    EXPECT_EQ(
        Bytes(flight.begin() + 5 + static_cast<long>(first),
              flight.begin() + 16 + static_cast<long>(first)),
        (Bytes{20, 3, 1, 0, 1, 1, 22, 3, 1, 0, static_cast<std::uint8_t>(row.finishedFragment)}));
    // Searching backwards from position 0 can match only at the start, so this requires the first
    // line and leaves later ones open.
    EXPECT_EQ(
        reporter.allLines().rfind("(EAPTLS) Building client cert / cke / cv / ccs / final\n", 0),
        0u);
}

INSTANTIATE_TEST_SUITE_P(
    Flights, ClientFinal,
    ::testing::Values(FlightRow{"rc4_md5_1000_byte_cert", 0x0004, 1000, 32, 0x80},
                      FlightRow{"rc4_sha_1000_byte_cert", 0x0005, 1000, 36, 0x80},
                      FlightRow{"export_rc4_40", 0x0003, 1000, 32, 0x80},
                      FlightRow{"export_rc2_cbc_40", 0x0006, 1000, 40, 0x80},
                      FlightRow{"export_rc4_56", 0x0064, 1000, 36, 0x80},
                      FlightRow{"exactly_1398_one_packet", 0x0004, 1072, 32, 0x80},
                      FlightRow{"1399_two_packets", 0x0004, 1073, 32, 0xC0},
                      FlightRow{"3000_bytes", 0x0004, 2674, 32, 0xC0}),
    [](const auto& info) { return std::string(info.param.name); });

// The client hello offers 0x000A, but no protected record can be built for it. The caller gets an
// empty output with nothing left to send, and the message box prints the suite in hex without
// leading zeros, as "a".
TEST(ClientFinal, UnsupportedSuiteBuildsNothing) {
    Handshake h(0x000A);
    test::RecordingReporter reporter;
    Bytes out;
    EXPECT_EQ(eaptls_build_client_final(h.session, out), -1);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(reporter.boxes.size(), 1u);
    EXPECT_EQ(reporter.boxes[0].first, "Unsupported cipher used\nRequire cipher suit a");
    EXPECT_EQ(reporter.boxes[0].second, "eapcrypt_build_data_record");
    EXPECT_EQ(h.session.outgoing_remaining, 0u);
}

TEST(ClientFinal, MissingCertificateFileStopsAtTheFirstBuilder) {
    Handshake h;
    setPath(h.session.client_cert_path, "/nonexistent/client.der");
    const Bytes before = h.session.handshake_messages;
    test::RecordingReporter reporter;
    Bytes out;
    EXPECT_EQ(eaptls_build_client_final(h.session, out), -1);
    EXPECT_TRUE(out.empty());
    // The Certificate comes first in the flight, so a failure there must leave no trace: nothing
    // joins the buffer, and the write flag stays 0 because ChangeCipherSpec is not reached.
    EXPECT_EQ(h.session.handshake_messages, before);
    EXPECT_EQ(h.session.write_cipher, 0);
}

// ---- a whole handshake against a server played by the test ----

using test::record;

class WholeHandshake : public ::testing::TestWithParam<test::ReferenceSuite> {};

// The test keeps its own transcript and derives its own keys from bytes taken off the wire, so an
// error shared by the client's sending and checking code still shows up.
TEST_P(WholeHandshake, TestServerAcceptsTheClientAndTheClientAcceptsTheServer) {
    const test::ReferenceSuite& suite = GetParam();
    test::TempRoot dir;
    test::TestPki pki;
    test::writeBytes(dir.path() / "client.der", test::der(pki.client.get()));
    test::writeKey(dir.path() / "client.key", pki.clientKey.get(), kPass);
    test::writePemCerts(dir.path() / "root.pem", {pki.ca.get()});
    eaptls_session session;
    setPath(session.client_cert_path, dir.path() / "client.der");
    setPath(session.private_key_path, dir.path() / "client.key");
    setPath(session.root_cert_path, dir.path() / "root.pem");
    session.pass_phrase = kPass;
    test::RecordingReporter reporter;

    // Client hello.
    ASSERT_EQ(eaptls_make_randoms(session), 0);
    Bytes hello;
    ASSERT_EQ(eaptls_build_client_hello(session, hello), 0);
    Bytes transcript(hello.begin() + 10, hello.end());
    const Bytes clientRandom(hello.begin() + 16, hello.begin() + 48);

    // Server's first flight.
    Bytes serverRandom(32);
    for (std::size_t i = 0; i < 32; ++i)
        serverRandom[i] = static_cast<std::uint8_t>(i * 5 + 1);
    const Bytes serverMessages =
        test::serverFirstMessages(suite.number, serverRandom, test::der(pki.server.get()));
    transcript = cat(transcript, serverMessages);
    // Fills in the server certificate, random and suite that the final flight is built from, so it
    // has to come before both calls below.
    ASSERT_EQ(eaptls_parse_record_bytes(session, record(22, serverMessages)), 0);
    ASSERT_EQ(eapcrypt_verify_cert(session.server_cert.data(), session.server_cert.size(),
                                   session.root_cert_path),
              0);

    // Client's final flight, checked as the server would.
    Bytes out;
    ASSERT_EQ(eaptls_build_client_final(session, out), 0);
    // The complete flight, whereas out holds only the first fragment with its 5-byte prefix.
    const Bytes& flight = session.outgoing_flight;
    const std::size_t first = static_cast<std::size_t>(flight[3] << 8 | flight[4]);
    const long clientCertSize = static_cast<long>(test::der(pki.client.get()).size());
    const auto records = flight.begin() + 5;
    const Bytes cert(records, records + 10 + clientCertSize);
    const Bytes cke(records + 10 + clientCertSize, records + 10 + clientCertSize + 134);
    // Takes whatever is left in record 1 after the first two messages; the size check then shows
    // that nothing else is in there.
    const Bytes cv(flight.begin() + 5 + static_cast<long>(cert.size() + 134),
                   flight.begin() + 5 + static_cast<long>(first));
    ASSERT_EQ(cv.size(), 134u);
    const Bytes preMaster = rsaOp(pki.serverKey.get(), Bytes(cke.begin() + 6, cke.end()), true);
    ASSERT_EQ(preMaster.size(), 48u);
    EXPECT_EQ(preMaster[0], 3);
    EXPECT_EQ(preMaster[1], 1);
    // The signature covers everything up to the ClientKeyExchange, so the CertificateVerify joins
    // the transcript only after it has been checked.
    transcript = cat(cat(transcript, cert), cke);
    EXPECT_EQ(rsaOp(pki.clientKey.get(), Bytes(cv.begin() + 6, cv.end()), false),
              test::md5sha1(transcript));
    transcript = cat(transcript, cv);

    // Uses the secret decrypted from the wire rather than the session's copy.
    const Bytes master =
        test::referencePrf(preMaster, "master secret", cat(clientRandom, serverRandom), 48);
    const auto clientKeys =
        test::referenceSideKeys(suite, master, clientRandom, serverRandom, true);
    // Skips record 1 with its header, the 6-byte ChangeCipherSpec record and the 5-byte header of
    // the last record.
    const Bytes finishedRecord(flight.begin() + 5 + static_cast<long>(first) + 6 + 5, flight.end());
    const Bytes opened = test::referenceOpen(suite, clientKeys, finishedRecord);
    ASSERT_EQ(opened.size(), 16 + suite.hashSize);
    const Bytes clientFinished(opened.begin(), opened.begin() + 16);
    EXPECT_EQ(clientFinished,
              cat(fromHex("1400000c"),
                  test::referencePrf(master, "client finished", test::md5sha1(transcript), 12)));
    // The MAC covers the plain message; as the first record under the new keys it has sequence
    // number 0.
    EXPECT_EQ(Bytes(opened.begin() + 16, opened.end()),
              test::referenceHmac(suite.digest, clientKeys.mac,
                                  test::referenceMacInput(22, clientFinished)));
    transcript = cat(transcript, clientFinished);
    EXPECT_EQ(session.handshake_messages, transcript);
    // The EAP keying material is expected as soon as the client's flight is built, before the
    // server's Finished has arrived.
    EXPECT_EQ(
        Bytes(session.keying_material.begin(), session.keying_material.end()),
        test::referencePrf(master, "client EAP encryption", cat(clientRandom, serverRandom), 128));

    // Server's ChangeCipherSpec and Finished.
    const auto serverKeys =
        test::referenceSideKeys(suite, master, clientRandom, serverRandom, false);
    // Its hash includes the client's Finished, in plain form, so it differs from the client's hash
    // as well as in the label.
    const Bytes serverFinished =
        cat(fromHex("1400000c"),
            test::referencePrf(master, "server finished", test::md5sha1(transcript), 12));
    const Bytes last =
        cat(record(20, {1}), record(22, test::referenceProtect(suite, serverKeys, serverFinished)));
    // Parsing only flips the read flag, since records after ChangeCipherSpec are encrypted; the
    // same bytes go to the separate check below to have the Finished verified.
    EXPECT_EQ(eaptls_parse_record_bytes(session, last), 0);
    EXPECT_EQ(session.read_cipher, 1);
    EXPECT_EQ(eaptls_check_server_finished(session, last), 0);

    // A server that does not hold the master secret is caught.
    Bytes forged = serverFinished;
    // Byte 4 is the first byte of verify data. The forged message is protected again with the
    // right keys, so its MAC matches and only the verify data is wrong.
    forged[4] ^= 0x80;
    EXPECT_EQ(eaptls_check_server_finished(
                  session, cat(record(20, {1}),
                               record(22, test::referenceProtect(suite, serverKeys, forged)))),
              -1);
}

INSTANTIATE_TEST_SUITE_P(Suites, WholeHandshake, ::testing::ValuesIn(test::kReferenceSuites),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "suite_%04x", info.param.number);
                             return std::string(name);
                         });

} // namespace
} // namespace orv
