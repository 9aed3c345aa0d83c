// Key derivation and record protection of the EAP-TLS client, against
// published vectors and OpenSSL's own TLS 1.0 PRF, HMAC and ciphers.
#include "eaptls/session.h"
#include "eaptls/tls_crypto.h"
#include "tests/unit/tls_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test::referenceCipher;
using test::referenceHmac;
using test::referencePrf;

// Runs tls_prf for n bytes. The output is filled with 0x5A beforehand, so bytes the function
// failed to write do not pass for zeros it computed.
Bytes prf(const Bytes& secret, std::string_view label, const Bytes& seed, std::size_t n) {
    Bytes out(n, 0x5A);
    tls_prf(secret.data(), secret.size(), label.data(), label.size(), seed.data(), seed.size(),
            out.data(), out.size());
    return out;
}

// Makes repeatable test bytes that rise by 7 modulo 256: pattern(3, 0x11) is 11 18 1F. As 7 is
// odd, no value repeats within 256 bytes, so swapped or shifted input shows up in the results.
Bytes pattern(std::size_t n, std::uint8_t start) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(start + 7 * i);
    return out;
}

// The published TLS 1.0 PRF test vector: secret 48 x 0xAB, label
// "PRF Testvector", seed 64 x 0xCD, 104 bytes. (It is sometimes quoted as
// starting D3 D4 D0 E1; the published bytes, and OpenSSL's own TLS1-PRF,
// start D3 D4 D1 E3.)
TEST(TlsPrf, PublishedTestVector) {
    const Bytes expected =
        fromHex("d3d4d1e349b5d515044666d51de32bab258cb521b6b053463e354832fd976754"
                "443bcf9a296519bc289abcbc1187e4ebd31e602353776c408aafb74cbc85eff6"
                "9255f9788faa184cbb957a9819d84a5d7eb006eb459d3ae8de9810454b8b2d8f"
                "1afbc655a8c9a013");
    ASSERT_EQ(expected.size(), 104u);
    const Bytes out = prf(Bytes(48, 0xAB), "PRF Testvector", Bytes(64, 0xCD), 104);
    EXPECT_EQ(out, expected);
    // Checks the reference against the published bytes too, since the tests below rely on it for
    // their expected values.
    EXPECT_EQ(out, referencePrf(Bytes(48, 0xAB), "PRF Testvector", Bytes(64, 0xCD), 104));
}

struct PrfRow {
    const char* name;
    std::size_t secretLength;
    // Passed on with its size, so the terminator of the literal never enters the PRF.
    std::string_view label;
    std::size_t seedLength;
    std::size_t outLength;
};

class TlsPrfTable : public ::testing::TestWithParam<PrfRow> {};

TEST_P(TlsPrfTable, MatchesOpenSslTls1Prf) {
    const PrfRow& row = GetParam();
    const Bytes secret = pattern(row.secretLength, 0x11);
    const Bytes seed = pattern(row.seedLength, 0x90);
    EXPECT_EQ(prf(secret, row.label, seed, row.outLength),
              referencePrf(secret, row.label, seed, row.outLength));
}

// The output lengths are chosen around the digest sizes of 16 and 20 bytes: 80 is a multiple of
// both (five MD5 blocks, four SHA-1 blocks), 37 of neither, and 1 needs only the start of the
// first block.
INSTANTIATE_TEST_SUITE_P(
    Rows, TlsPrfTable,
    ::testing::Values(PrfRow{"master_secret", 48, "master secret", 64, 48},
                      PrfRow{"odd_secret_middle_byte_shared", 47, "key expansion", 64, 72},
                      PrfRow{"one_byte_secret", 1, "x", 3, 20},
                      PrfRow{"five_byte_export_key", 5, "client write key", 64, 16},
                      PrfRow{"verify_data_12", 48, "client finished", 36, 12},
                      PrfRow{"one_byte_out", 48, "a", 1, 1},
                      PrfRow{"not_multiple_of_16_or_20", 33, "label", 10, 37},
                      PrfRow{"exact_80", 48, "label", 10, 80},
                      PrfRow{"keying_material_128", 48, "client EAP encryption", 64, 128},
                      PrfRow{"long_out", 48, "key expansion", 64, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TlsPrf, OddSecretUsesTheMiddleByteInBothHalves) {
    Bytes secret = pattern(5, 1);
    const Bytes before = prf(secret, "l", Bytes{1}, 40);
    // A secret of 5 bytes is split into halves of 3 that overlap: bytes 0 to 2 key the MD5 part
    // and bytes 2 to 4 the SHA-1 part, so index 2 belongs to both.
    secret[2] ^= 0xFF; // the middle byte
    const Bytes after = prf(secret, "l", Bytes{1}, 40);
    // Both the MD5 half and the SHA-1 half change: no 16- or 20-byte run survives.
    int same = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        same += before[i] == after[i];
    // Unrelated outputs of 40 bytes agree in about 40/256 of a byte on average, so a limit of 5
    // leaves room for chance matches.
    EXPECT_LT(same, 5);
}

TEST(TlsPrf, ShorterOutputIsAPrefix) {
    const Bytes secret = pattern(48, 3);
    const Bytes seed = pattern(64, 9);
    const Bytes longer = prf(secret, "key expansion", seed, 104);
    // The lengths fall on and around the 16- and 20-byte block ends. The requested length must not
    // influence the bytes themselves, or keys cut from a longer block would differ.
    for (std::size_t n : {1u, 15u, 16u, 17u, 20u, 21u, 50u})
        EXPECT_EQ(prf(secret, "key expansion", seed, n), Bytes(longer.begin(), longer.begin() + n));
}

TEST(TlsPrf, EmptySecretForTheIvBlock) {
    // RFC 2246 section 6.3 draws export IVs from PRF("", "IV block", randoms).
    Bytes out(16, 0);
    const Bytes seed = pattern(64, 2);
    tls_prf(nullptr, 0, "IV block", 8, seed.data(), seed.size(), out.data(), out.size());
    // An empty HMAC key is the same as a block of zero bytes.
    const Bytes zeroKey(64, 0);
    // The PRF's inner seed is the label followed by the seed. The first output block is HMAC(A1 +
    // x) with A1 = HMAC(x), and 16 bytes need only that one block from each digest; the last 4
    // bytes of the SHA-1 block go unused.
    const Bytes x = cat(test::textBytes("IV block"), seed);
    const Bytes md5Block = referenceHmac("MD5", zeroKey, cat(referenceHmac("MD5", zeroKey, x), x));
    const Bytes shaBlock =
        referenceHmac("SHA1", zeroKey, cat(referenceHmac("SHA1", zeroKey, x), x));
    Bytes expected(16);
    for (std::size_t i = 0; i < 16; ++i)
        expected[i] = md5Block[i] ^ shaBlock[i];
    EXPECT_EQ(out, expected);
}

struct SuiteRow {
    const char* name;
    std::uint16_t suite;
    // Two MAC secrets and two keys: 2 * 16 + 2 * 5 = 42 for suite 0003, 2 * 20 + 2 * 16 = 72 for
    // suite 0005. Suite 0006 also has 42, because its IVs are derived separately and not cut from
    // this block.
    std::size_t keyBlock;
    // The 16 content bytes plus the MAC: 32 with MD5, 36 with SHA-1. The block cipher suite pads
    // its 32 bytes to 40.
    std::size_t fragment; // protected 16-byte Finished record
    const char* digest;
    std::size_t hashSize;
    std::size_t keyMaterial;
    bool exportable;
};

const SuiteRow kSuiteRows[] = {
    {"suite_0003_rc4_40_md5", 0x0003, 42, 32, "MD5", 16, 5, true},
    {"suite_0004_rc4_128_md5", 0x0004, 64, 32, "MD5", 16, 16, false},
    {"suite_0005_rc4_128_sha", 0x0005, 72, 36, "SHA1", 20, 16, false},
    {"suite_0006_rc2_cbc_40_md5", 0x0006, 42, 40, "MD5", 16, 5, true},
    {"suite_0064_rc4_56_sha", 0x0064, 72, 36, "SHA1", 20, 16, true},
};

// A session with its master secret in place and the client's Finished record ready. The byte
// strings are member initializers, so they are filled before the constructor body uses them.
struct Fixture {
    eaptls_session session;
    Bytes clientRandom = pattern(32, 0x21);
    Bytes serverRandom = pattern(32, 0x43);
    // 48 bytes: the protocol version 3, 1 and then 46 bytes that would be random in a real
    // handshake.
    Bytes preMaster = cat(Bytes{3, 1}, pattern(46, 0x65));
    Bytes handshake = pattern(700, 0x07);
    Bytes finishedRecord;

    Fixture() {
        // Besides returning the 12 verify bytes, this call leaves the master secret in the
        // session. master() and all the reference keys depend on it having run.
        const Bytes verify =
            create_verify_data(session, preMaster.data(), clientRandom.data(), serverRandom.data(),
                               handshake.data(), handshake.size());
        // Five bytes of record header (type 0x16, version 3.1, length 0x0010) and four of
        // handshake header (type 0x14, length 0x00000c). The record's content therefore starts at
        // offset 5 and the verify data at offset 9.
        finishedRecord = cat(fromHex("16030100101400000c"), verify);
        // The server Finished check is handed only the session and the message, so the randoms
        // have to be stored here for it.
        session.client_random = toArray32(clientRandom);
        session.server_random = toArray32(serverRandom);
    }
    // The copy has no bound of its own: b must not be longer than 32 bytes, and a shorter one
    // leaves zeros at the end.
    static std::array<std::uint8_t, 32> toArray32(const Bytes& b) {
        std::array<std::uint8_t, 32> a{};
        std::copy(b.begin(), b.end(), a.begin());
        return a;
    }
    Bytes master() const {
        return Bytes(session.master_secret.begin(), session.master_secret.end());
    }
};

// The keys an independent derivation gives: key block, then RFC 2246 6.3 for export suites.
struct ReferenceKeys {
    // The IVs stay empty except for suite 0006, as RC4 takes none.
    Bytes clientMac, serverMac, clientKey, serverKey, clientIv, serverIv;
};

// Cuts the key block in the fixed order MAC secrets, then keys, client before server each time.
// For suite 0003 that is bytes 0-15, 16-31, 32-36 and 37-41. The fixture's master secret must
// already be set.
ReferenceKeys referenceKeys(const SuiteRow& row, const Fixture& f) {
    // The key expansion seed is the server's random followed by the client's; the export
    // derivations below take them the other way round. Swapping either gives keys that look
    // plausible but do not match.
    const Bytes block = referencePrf(f.master(), "key expansion",
                                     cat(f.serverRandom, f.clientRandom), row.keyBlock);
    auto slice = [&](std::size_t at, std::size_t n) {
        return Bytes(block.begin() + static_cast<long>(at),
                     block.begin() + static_cast<long>(at + n));
    };
    ReferenceKeys k;
    k.clientMac = slice(0, row.hashSize);
    k.serverMac = slice(row.hashSize, row.hashSize);
    k.clientKey = slice(2 * row.hashSize, row.keyMaterial);
    k.serverKey = slice(2 * row.hashSize + row.keyMaterial, row.keyMaterial);
    if (row.exportable) {
        const Bytes randoms = cat(f.clientRandom, f.serverRandom);
        // For export suites the bytes from the key block are only the secret of a second PRF run,
        // which yields the 16-byte key that is really used.
        k.clientKey = referencePrf(k.clientKey, "client write key", randoms, 16);
        k.serverKey = referencePrf(k.serverKey, "server write key", randoms, 16);
        if (row.suite == 0x0006) {
            // An empty secret, computed by hand: the KDF refuses it.
            Bytes ivBlock(16);
            // This uses the function under test itself; EmptySecretForTheIvBlock checks that case
            // separately against plain HMACs.
            tls_prf(nullptr, 0, "IV block", 8, randoms.data(), randoms.size(), ivBlock.data(), 16);
            k.clientIv = Bytes(ivBlock.begin(), ivBlock.begin() + 8);
            k.serverIv = Bytes(ivBlock.begin() + 8, ivBlock.end());
        }
    }
    return k;
}

// Builds what the record MAC covers: eight zero bytes for sequence number 0, the type, version
// 3.1, the two-byte content length and the content. The length is that of the content alone,
// without MAC or padding.
Bytes macInput(std::uint8_t type, const Bytes& content) {
    Bytes in(8, 0);
    in.insert(in.end(), {type, 3, 1, static_cast<std::uint8_t>(content.size() >> 8),
                         static_cast<std::uint8_t>(content.size())});
    return cat(in, content);
}

// Protects content under the server's keys as an independent server would.
Bytes serverProtect(const SuiteRow& row, const ReferenceKeys& k, const Bytes& content) {
    Bytes plain = cat(content, referenceHmac(row.digest, k.serverMac, macInput(22, content)));
    if (row.suite == 0x0006) {
        // Each padding byte holds the number of padding bytes minus one, and at least one is
        // required. With 32 bytes, pad is 7 and eight bytes of 7 follow; with 39 bytes, pad is 0
        // and a single zero byte follows.
        const auto pad = static_cast<std::uint8_t>(7 - plain.size() % 8);
        plain.insert(plain.end(), pad + 1u, pad);
        return referenceCipher("RC2-CBC", k.serverKey, k.serverIv, 40, true, plain);
    }
    return referenceCipher("RC4", k.serverKey, {}, 0, true, plain);
}

class RecordProtection : public ::testing::TestWithParam<SuiteRow> {};

TEST_P(RecordProtection, SizesMatchTheSuite) {
    const SuiteRow& row = GetParam();
    const TlsSuiteParams* params = tls_suite_params(row.suite);
    // An assertion and not an expectation, as the next lines dereference the pointer.
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(tls_key_block_size(*params), row.keyBlock);
    EXPECT_EQ(params->hashSize, row.hashSize);
    EXPECT_EQ(params->keyMaterial, row.keyMaterial);
    Fixture f;
    Bytes out;
    ASSERT_EQ(eapcrypt_build_data_record(f.session, row.suite, f.clientRandom.data(),
                                         f.serverRandom.data(), f.finishedRecord.data(),
                                         f.finishedRecord.size(), out),
              0);
    // The output is the protected fragment alone, without the five-byte record header that the
    // input carries.
    EXPECT_EQ(out.size(), row.fragment);
    EXPECT_EQ(f.session.key_block.size(), row.keyBlock);
    EXPECT_EQ(f.session.keying_material.size(), 128u);
}

TEST_P(RecordProtection, MatchesAnIndependentMacAndCipher) {
    const SuiteRow& row = GetParam();
    Fixture f;
    Bytes out;
    ASSERT_EQ(eapcrypt_build_data_record(f.session, row.suite, f.clientRandom.data(),
                                         f.serverRandom.data(), f.finishedRecord.data(),
                                         f.finishedRecord.size(), out),
              0);
    const ReferenceKeys k = referenceKeys(row, f);
    // The record header is dropped: its type and length enter the MAC through macInput, and only
    // the content is encrypted.
    const Bytes content(f.finishedRecord.begin() + 5, f.finishedRecord.end());
    Bytes expectedPlain =
        cat(content, referenceHmac(row.digest, k.clientMac, macInput(22, content)));
    Bytes expected;
    if (row.suite == 0x0006) {
        // 32 bytes already fill whole blocks, yet padding cannot be left out, so a complete block
        // is added.
        expectedPlain.insert(expectedPlain.end(), 8, 7); // 32 bytes + 8 of padding 7
        expected = referenceCipher("RC2-CBC", k.clientKey, k.clientIv, 40, true, expectedPlain);
        // The output is decrypted as well, so a failure shows whether content, MAC or padding
        // differs and not just that the ciphertext does.
        EXPECT_EQ(referenceCipher("RC2-CBC", k.clientKey, k.clientIv, 40, false, out),
                  expectedPlain);
    } else {
        expected = referenceCipher("RC4", k.clientKey, {}, 0, true, expectedPlain);
        EXPECT_EQ(referenceCipher("RC4", k.clientKey, {}, 0, false, out), expectedPlain);
    }
    EXPECT_EQ(out, expected);
    // Sequence number 0 again on a second handshake in the same process.
    Bytes again;
    ASSERT_EQ(eapcrypt_build_data_record(f.session, row.suite, f.clientRandom.data(),
                                         f.serverRandom.data(), f.finishedRecord.data(),
                                         f.finishedRecord.size(), again),
              0);
    // Equal output also means that the cipher starts afresh on each call: an RC4 key stream or a
    // CBC chain carried over from the first call would change every run.
    EXPECT_EQ(again, out);
}

TEST_P(RecordProtection, KeyingMaterialIsClientEapEncryption) {
    const SuiteRow& row = GetParam();
    Fixture f;
    Bytes out;
    ASSERT_EQ(eapcrypt_build_data_record(f.session, row.suite, f.clientRandom.data(),
                                         f.serverRandom.data(), f.finishedRecord.data(),
                                         f.finishedRecord.size(), out),
              0);
    // The seed here has the client's random first, while the key block checked below has the
    // server's first.
    EXPECT_EQ(Bytes(f.session.keying_material.begin(), f.session.keying_material.end()),
              referencePrf(f.master(), "client EAP encryption", cat(f.clientRandom, f.serverRandom),
                           128));
    EXPECT_EQ(f.session.key_block, referencePrf(f.master(), "key expansion",
                                                cat(f.serverRandom, f.clientRandom), row.keyBlock));
}

// The server's Finished: ChangeCipherSpec, then the protected Finished record.
Bytes serverLastMessage(const SuiteRow& row, Fixture& f, const Bytes& verify) {
    // The content is a Finished message: handshake type 0x14, the three-byte length 12 and the
    // verify data. It is protected under the server's MAC secret and key, not the client's.
    const Bytes fragment =
        serverProtect(row, referenceKeys(row, f), cat(fromHex("1400000c"), verify));
    // ChangeCipherSpec takes bytes 0 to 5 and the Finished record header bytes 6 to 10, so the
    // encrypted fragment starts at byte 11.
    return cat(
        cat(fromHex("140301000101 160301"), Bytes{static_cast<std::uint8_t>(fragment.size() >> 8),
                                                  static_cast<std::uint8_t>(fragment.size())}),
        fragment);
}

// Computes the verify data the server would send from the handshake messages now in the session,
// so those must be complete before the call. The PRF seed is their MD5 in bytes 0 to 15 and their
// SHA-1 in bytes 16 to 35.
Bytes serverVerify(Fixture& f) {
    Bytes hashes(36);
    EVP_Digest(f.session.handshake_messages.data(), f.session.handshake_messages.size(),
               hashes.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(f.session.handshake_messages.data(), f.session.handshake_messages.size(),
               hashes.data() + 16, nullptr, EVP_sha1(), nullptr);
    return referencePrf(f.master(), "server finished", hashes, 12);
}

TEST_P(RecordProtection, ServerFinishedIsChecked) {
    const SuiteRow& row = GetParam();
    test::RecordingReporter reporter;
    Fixture f;
    f.session.cipher_suite = {static_cast<std::uint8_t>(row.suite >> 8),
                              static_cast<std::uint8_t>(row.suite)};
    // The server's Finished covers the client's Finished as well, so that message joins the
    // transcript, without its record header.
    f.session.handshake_messages =
        cat(f.handshake, Bytes(f.finishedRecord.begin() + 5, f.finishedRecord.end()));
    const Bytes good = serverLastMessage(row, f, serverVerify(f));
    // No data record was built on this session before, so the check has to get along with the
    // master secret, randoms and suite stored in it.
    EXPECT_EQ(eaptls_check_server_finished(f.session, good), 0);

    Bytes wrongVerify = serverVerify(f);
    // The altered verify data is protected again with a correct MAC, so decryption and MAC both
    // succeed and only the comparison of the verify data can reject it.
    wrongVerify[11] ^= 1;
    EXPECT_EQ(eaptls_check_server_finished(f.session, serverLastMessage(row, f, wrongVerify)), -1);
    // Byte 5 is the body of the ChangeCipherSpec and byte 10 the low byte of the fragment length:
    // 32 becomes 33, one more than is there. The last byte lies in the encrypted part and damages
    // the MAC or the padding.
    for (std::size_t at : {std::size_t{5}, std::size_t{10}, good.size() - 1}) {
        Bytes tampered = good;
        tampered[at] ^= 0x01;
        EXPECT_EQ(eaptls_check_server_finished(f.session, tampered), -1) << "byte " << at;
    }
    // Every shorter prefix has to be refused, from the empty message up to one missing just its
    // last byte.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(eaptls_check_server_finished(f.session, {good.data(), cut}), -1) << cut;
}

INSTANTIATE_TEST_SUITE_P(Suites, RecordProtection, ::testing::ValuesIn(kSuiteRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordProtection, VerifyDataAndMasterSecretMatchTheReference) {
    Fixture f;
    EXPECT_EQ(f.master(),
              referencePrf(f.preMaster, "master secret", cat(f.clientRandom, f.serverRandom), 48));
    // MD5 and SHA-1 of the handshake side by side, 16 + 20 bytes, form the seed of the client's
    // verify data.
    Bytes hashes(36);
    EVP_Digest(f.handshake.data(), f.handshake.size(), hashes.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(f.handshake.data(), f.handshake.size(), hashes.data() + 16, nullptr, EVP_sha1(),
               nullptr);
    // Skips the five bytes of record header and four of handshake header to reach the 12 verify
    // bytes.
    EXPECT_EQ(Bytes(f.finishedRecord.begin() + 9, f.finishedRecord.end()),
              referencePrf(f.master(), "client finished", hashes, 12));
}

struct UnsupportedRow {
    const char* name;
    std::uint16_t suite;
    const char* text;
};

class UnsupportedSuite : public ::testing::TestWithParam<UnsupportedRow> {};

TEST_P(UnsupportedSuite, ShowsTheSuiteAndBuildsNothing) {
    // The reporter is not passed to the call, so it has to exist before the call to collect the
    // message box and the trace lines.
    test::RecordingReporter reporter;
    Fixture f;
    // Starts with contents, so the check for an empty vector proves that a refused suite clears
    // what the caller passed in.
    Bytes out{1, 2, 3};
    EXPECT_EQ(eapcrypt_build_data_record(f.session, GetParam().suite, f.clientRandom.data(),
                                         f.serverRandom.data(), f.finishedRecord.data(),
                                         f.finishedRecord.size(), out),
              -1);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(reporter.boxes.size(), 1u);
    // The suite appears in lower-case hex without leading zeros: 0x000A is shown as "a".
    EXPECT_EQ(reporter.boxes[0].first, GetParam().text);
    EXPECT_EQ(reporter.boxes[0].second, "eapcrypt_build_data_record");
    EXPECT_EQ(reporter.allLines(), "Unsupported cipher used\n");
}

INSTANTIATE_TEST_SUITE_P(
    Suites, UnsupportedSuite,
    ::testing::Values(
        UnsupportedRow{"x000A", 0x000A, "Unsupported cipher used\nRequire cipher suit a"},
        UnsupportedRow{"x0009", 0x0009, "Unsupported cipher used\nRequire cipher suit 9"},
        UnsupportedRow{"x0062", 0x0062, "Unsupported cipher used\nRequire cipher suit 62"},
        UnsupportedRow{"x0013", 0x0013, "Unsupported cipher used\nRequire cipher suit 13"},
        UnsupportedRow{"x0012", 0x0012, "Unsupported cipher used\nRequire cipher suit 12"},
        UnsupportedRow{"x0063", 0x0063, "Unsupported cipher used\nRequire cipher suit 63"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orv
