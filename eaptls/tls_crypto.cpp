/*
 * Derives TLS 1.0 keys and uses them to protect one client record and check the server's reply.
 * The master secret must be in the session first: create_verify_data stores it, and
 * tls_derive_keys expands it into the key block, the EAP keying material and the keys of each
 * direction. eapcrypt_build_data_record and eaptls_check_server_finished each derive those keys
 * afresh, then share recordMac and runCipher. Both helpers start from a fresh cipher state and
 * sequence number 0, so they fit only the first protected record in a direction.
 */
#include "eaptls/tls_crypto.h"

#include "eaptls/openssl_ptr.h"
#include "eaptls/report.h"
#include "platform/foundation/byte_io.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace orv {

namespace {

// RFC 2246 section 6.3 and appendix A.5; 0x0064 as the system's suite table gives it.
constexpr TlsSuiteParams kSuites[] = {
    {0x0003, TlsBulkCipher::Rc4, 5, TlsMacHash::Md5, 16, true, 16, 0, 0},
    {0x0004, TlsBulkCipher::Rc4, 16, TlsMacHash::Md5, 16, false, 16, 0, 0},
    {0x0005, TlsBulkCipher::Rc4, 16, TlsMacHash::Sha1, 20, false, 16, 0, 0},
    {0x0006, TlsBulkCipher::Rc2Cbc, 5, TlsMacHash::Md5, 16, true, 16, 8, 40},
    {0x0064, TlsBulkCipher::Rc4, 16, TlsMacHash::Sha1, 20, true, 16, 0, 0},
};

constexpr std::uint8_t kHandshake = 22;
constexpr std::uint8_t kChangeCipherSpec = 20;
constexpr std::size_t kRecordHeader = 5;

const EVP_MD* macDigest(TlsMacHash hash) {
    return hash == TlsMacHash::Md5 ? EVP_md5() : EVP_sha1();
}

// HMAC, fetched once: a fetch per call would cost more than the hashing.
EVP_MAC* hmacAlgorithm() {
    // A failed fetch is kept as null too, and from then on each KeyedHmac reports failure.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

// One keyed HMAC reused for every block of a P_hash.
class KeyedHmac {
public:
    KeyedHmac(const char* digest, const std::uint8_t* key, std::size_t keyLength)
        : m_ctx(hmacAlgorithm() ? EVP_MAC_CTX_new(hmacAlgorithm()) : nullptr) {
        static const std::uint8_t kNoKey = 0;
        // The parameter constructor takes a writable string; eight bytes hold "MD5" or "SHA1" with
        // the terminator.
        char name[8];
        std::snprintf(name, sizeof name, "%s", digest);
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0),
                                     OSSL_PARAM_construct_end()};
        // EVP_MAC_init reads a null key as "keep the key already set", so an empty secret, as used
        // for the IV block, goes in as a non-null pointer with length 0.
        m_ok = m_ctx && EVP_MAC_init(m_ctx.get(), keyLength ? key : &kNoKey, keyLength, params) == 1;
    }
    // HMAC of the data under the key; out has room for the digest.
    bool compute(const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
        std::size_t written = 0;
        // A null key restarts the HMAC under the key given to the constructor. After one failure
        // m_ok stays false, so later calls do nothing and return false.
        m_ok = m_ok && EVP_MAC_init(m_ctx.get(), nullptr, 0, nullptr) == 1 &&
               EVP_MAC_update(m_ctx.get(), data, length) == 1 &&
               EVP_MAC_final(m_ctx.get(), out, &written, EVP_MAX_MD_SIZE) == 1;
        return m_ok;
    }

private:
    MacCtxPtr m_ctx;
    bool m_ok = false;
};

// P_hash of RFC 2246 section 5, XORed into out; false when an HMAC fails.
bool pHashXor(const EVP_MD* md, const std::uint8_t* secret, std::size_t secretLength,
              const Bytes& labelAndSeed, std::uint8_t* out, std::size_t outLength) {
    const int digestSize = EVP_MD_get_size(md);
    if (digestSize <= 0)
        return false;
    KeyedHmac hmac(EVP_MD_get0_name(md), secret, secretLength);
    const auto size = static_cast<std::size_t>(digestSize);
    // a holds A(i) followed by the label and seed.
    Bytes a(size + labelAndSeed.size());
    std::copy(labelAndSeed.begin(), labelAndSeed.end(), a.begin() + static_cast<long>(size));
    std::uint8_t block[EVP_MAX_MD_SIZE];
    // A(1), the HMAC of label and seed, fills the first size bytes of a, which makes the whole of
    // a the input for the first output block.
    bool ok = hmac.compute(labelAndSeed.data(), labelAndSeed.size(), a.data());
    for (std::size_t done = 0; ok && done < outLength;) {
        ok = hmac.compute(a.data(), a.size(), block);
        // The last block may be used in part: 48 bytes of output take three MD5 blocks of 16, but
        // SHA-1 blocks of 20, 20 and 8.
        const std::size_t take = std::min<std::size_t>(size, outLength - done);
        for (std::size_t i = 0; ok && i < take; ++i)
            out[done + i] ^= block[i];
        done += take;
        // A(i+1) is the HMAC of A(i) alone, hence size and not a.size(). Input and output may
        // share the buffer because the input is absorbed before the final step writes the digest.
        ok = ok && hmac.compute(a.data(), size, a.data());
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(a.data(), a.size());
    return ok;
}

Bytes concat(const std::uint8_t* first, std::size_t firstLength, const std::uint8_t* second,
             std::size_t secondLength) {
    Bytes joined(first, first + firstLength);
    joined.insert(joined.end(), second, second + secondLength);
    return joined;
}

// One pass of the suite's cipher from a fresh state, without cipher padding.
bool runCipher(const TlsSuiteParams& suite, const Bytes& key, const Bytes& iv, bool encrypt,
               std::span<const std::uint8_t> in, Bytes& out) {
    // RC4 and RC2 belong to OpenSSL 3's legacy provider, so the providers must be loaded before
    // the fetch below.
    if (!eaptls_load_providers())
        return false;
    const char* name = suite.cipher == TlsBulkCipher::Rc4 ? "RC4" : "RC2-CBC";
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx)
        return false;
    const int enc = encrypt ? 1 : 0;
    // The cipher is chosen first without key or IV: the key length, and for RC2 the effective key
    // bits, must be set before the key is expanded.
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1)
        return false;
    // RC2 has a key length and a separate effective strength: suite 0x0006 passes a 16-byte key
    // but limits it to 40 bits.
    if (suite.effectiveKeyBits) {
        std::size_t bits = static_cast<std::size_t>(suite.effectiveKeyBits);
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
            OSSL_PARAM_construct_end()};
        if (EVP_CIPHER_CTX_set_params(ctx.get(), params) != 1)
            return false;
    }
    // The IV length is compared first because the init call reads as many bytes as the cipher
    // wants, whatever iv holds. With padding off, RC2-CBC input must be whole 8-byte blocks or the
    // final call fails, so callers add and strip the TLS padding themselves.
    if (static_cast<std::size_t>(EVP_CIPHER_CTX_get_iv_length(ctx.get())) != iv.size() ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc,
                           nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return false;
    out.assign(in.size() + 16, 0);
    int written = 0;
    int final = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final) != 1) {
        eaptls_release(out);
        return false;
    }
    out.resize(static_cast<std::size_t>(written + final));
    return true;
}

// HMAC of sequence number 0, the record header (type, 3.1, content length) and the content.
bool recordMac(const TlsSuiteParams& suite, const Bytes& secret, std::uint8_t type,
               std::span<const std::uint8_t> content, std::uint8_t* mac) {
    // The eight zero bytes are the sequence number. The length that follows counts the content
    // without MAC or padding: a 16-byte Finished gives the header 16 03 01 00 10 in hex.
    Bytes input(8, 0);
    input.push_back(type);
    input.push_back(3);
    input.push_back(1);
    input.push_back(static_cast<std::uint8_t>(content.size() >> 8));
    input.push_back(static_cast<std::uint8_t>(content.size()));
    input.insert(input.end(), content.begin(), content.end());
    unsigned length = 0;
    const bool ok = HMAC(macDigest(suite.hash), secret.data(), static_cast<int>(secret.size()),
                         input.data(), input.size(), mac, &length) != nullptr &&
                    length == suite.hashSize;
    OPENSSL_cleanse(input.data(), input.size());
    return ok;
}

// Copies n bytes from the cursor and moves it on, so the order of the calls decides which bytes
// become which key. The caller must keep at + n within the block.
Bytes take(const Bytes& block, std::size_t& at, std::size_t n) {
    Bytes part(block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at + n));
    at += n;
    return part;
}

} // namespace

// The result points into the constant table, so it stays valid and must not be freed.
const TlsSuiteParams* tls_suite_params(std::uint16_t suite) {
    for (const auto& params : kSuites)
        if (params.number == suite)
            return &params;
    return nullptr;
}

// Both directions need a full set, hence the factor 2. Suite 0x0004 gives 2 * (16 + 16 + 0) = 64
// bytes; export suite 0x0006 gives 2 * (16 + 5) = 42, its 8-byte IVs left out.
std::size_t tls_key_block_size(const TlsSuiteParams& suite) {
    return 2 * (suite.hashSize + suite.keyMaterial + (suite.exportable ? 0 : suite.ivSize));
}

int tls_prf(const std::uint8_t* secret, std::size_t secretLength, const char* label,
            std::size_t labelLength, const std::uint8_t* seed, std::size_t seedLength,
            std::uint8_t* out, std::size_t outLength) {
    // pHashXor XORs into out, so it must start at zero. Since this happens before the secret and
    // seed are read, out must not overlap either of them.
    std::fill(out, out + outLength, std::uint8_t{0});
    const Bytes labelAndSeed =
        concat(reinterpret_cast<const std::uint8_t*>(label), labelLength, seed, seedLength);
    // Rounding up makes the halves share the middle byte of an odd length: a 5-byte export key
    // gives half = 3, so MD5 gets bytes 0 to 2 and SHA-1 bytes 2 to 4. A 48-byte secret splits
    // into 24 and 24.
    const std::size_t half = (secretLength + 1) / 2;
    if (pHashXor(EVP_md5(), secret, half, labelAndSeed, out, outLength) &&
        pHashXor(EVP_sha1(), secret + (secretLength - half), half, labelAndSeed, out, outLength))
        return 0;
    // Nothing half made is left for a caller that goes on regardless.
    OPENSSL_cleanse(out, outLength);
    return -1;
}

// The MD5 digest takes bytes 0 to 15 and the SHA-1 digest bytes 16 to 35; the Finished PRF uses
// all 36 as its seed.
std::array<std::uint8_t, 36> tls_handshake_hashes(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 36> hashes{};
    EVP_Digest(data.data(), data.size(), hashes.data(), nullptr, EVP_md5(), nullptr);
    EVP_Digest(data.data(), data.size(), hashes.data() + 16, nullptr, EVP_sha1(), nullptr);
    return hashes;
}

Bytes create_verify_data(eaptls_session& session, const std::uint8_t* preMasterSecret,
                         const std::uint8_t* clientRandom, const std::uint8_t* serverRandom,
                         const std::uint8_t* handshake, std::size_t handshakeLength) {
    // The client random comes first here, while the key block seed in tls_derive_keys puts the
    // server random first. Swapping either order gives keys the server does not share.
    const Bytes randoms = concat(clientRandom, 32, serverRandom, 32);
    if (tls_prf(preMasterSecret, 48, kLabelMasterSecret, sizeof kLabelMasterSecret - 1,
                randoms.data(), randoms.size(), session.master_secret.data(),
                session.master_secret.size()) != 0)
        return {};
    // The master secret had to be stored first, because the verify data is keyed with it and no
    // longer with the pre-master secret.
    const auto hashes = tls_handshake_hashes({handshake, handshakeLength});
    Bytes verify(12);
    if (tls_prf(session.master_secret.data(), session.master_secret.size(), kLabelClientFinished,
                sizeof kLabelClientFinished - 1, hashes.data(), hashes.size(), verify.data(),
                verify.size()) != 0)
        return {};
    return verify;
}

TlsConnectionKeys::~TlsConnectionKeys() {
    for (Bytes* part : {&clientMac, &serverMac, &clientKey, &serverKey, &clientIv, &serverIv})
        eaptls_release(*part);
}

// Besides filling keys, this overwrites the session's key_block and keying_material. The same
// master secret, randoms and suite give the same bytes again, so a second call for one handshake
// does no harm.
int tls_derive_keys(eaptls_session& session, const TlsSuiteParams& suite,
                    const std::uint8_t* clientRandom, const std::uint8_t* serverRandom,
                    TlsConnectionKeys& keys) {
    const Bytes serverFirst = concat(serverRandom, 32, clientRandom, 32);
    const Bytes clientFirst = concat(clientRandom, 32, serverRandom, 32);
    const auto& master = session.master_secret;

    // The old block is wiped before assign, which may otherwise overwrite only part of it or move
    // to new storage.
    eaptls_release(session.key_block);
    session.key_block.assign(tls_key_block_size(suite), 0);
    if (tls_prf(master.data(), master.size(), kLabelKeyExpansion, sizeof kLabelKeyExpansion - 1,
                serverFirst.data(), serverFirst.size(), session.key_block.data(),
                session.key_block.size()) != 0 ||
        tls_prf(master.data(), master.size(), kLabelClientEapEncryption,
                sizeof kLabelClientEapEncryption - 1, clientFirst.data(), clientFirst.size(),
                session.keying_material.data(), session.keying_material.size()) != 0)
        return -1;

    // The order is fixed by the protocol: MAC secrets, write keys, then IVs, client before server.
    // For suite 0x0004 they start at bytes 0, 16, 32 and 48 of the 64.
    std::size_t at = 0;
    keys.clientMac = take(session.key_block, at, suite.hashSize);
    keys.serverMac = take(session.key_block, at, suite.hashSize);
    keys.clientKey = take(session.key_block, at, suite.keyMaterial);
    keys.serverKey = take(session.key_block, at, suite.keyMaterial);
    if (!suite.exportable) {
        keys.clientIv = take(session.key_block, at, suite.ivSize);
        keys.serverIv = take(session.key_block, at, suite.ivSize);
        return 0;
    }
    // RFC 2246 section 6.3: final write keys from the key block's keys and
    // the hello randoms; the IVs from the randoms alone.
    Bytes finalClient(suite.finalKeySize);
    Bytes finalServer(suite.finalKeySize);
    // Each short key serves as the PRF secret for its final key: suite 0x0003 turns 5 bytes of key
    // material into a 16-byte RC4 key.
    const bool finalKeys =
        tls_prf(keys.clientKey.data(), keys.clientKey.size(), kLabelClientWriteKey,
                sizeof kLabelClientWriteKey - 1, clientFirst.data(), clientFirst.size(),
                finalClient.data(), finalClient.size()) == 0 &&
        tls_prf(keys.serverKey.data(), keys.serverKey.size(), kLabelServerWriteKey,
                sizeof kLabelServerWriteKey - 1, clientFirst.data(), clientFirst.size(),
                finalServer.data(), finalServer.size()) == 0;
    // The key-block keys are wiped before finalKeys is tested, so they do not outlive a failed
    // derivation.
    eaptls_release(keys.clientKey);
    eaptls_release(keys.serverKey);
    keys.clientKey = std::move(finalClient);
    keys.serverKey = std::move(finalServer);
    if (!finalKeys)
        return -1;
    if (suite.ivSize) {
        // For suite 0x0006 this is 16 bytes, the first 8 for the client and the last 8 for the
        // server.
        Bytes ivBlock(2 * suite.ivSize);
        if (tls_prf(nullptr, 0, kLabelIvBlock, sizeof kLabelIvBlock - 1, clientFirst.data(),
                    clientFirst.size(), ivBlock.data(), ivBlock.size()) != 0)
            return -1;
        std::size_t ivAt = 0;
        keys.clientIv = take(ivBlock, ivAt, suite.ivSize);
        keys.serverIv = take(ivBlock, ivAt, suite.ivSize);
    }
    return 0;
}

int eapcrypt_build_data_record(eaptls_session& session, std::uint16_t suiteNumber,
                               const std::uint8_t* clientRandom, const std::uint8_t* serverRandom,
                               const std::uint8_t* record, std::size_t recordLength, Bytes& out) {
    // Emptying out first means each failure below returns it empty. It also means record must not
    // point into out.
    eaptls_release(out);
    const TlsSuiteParams* suite = tls_suite_params(suiteNumber);
    if (!suite) {
        char text[64];
        std::snprintf(text, sizeof text, "Unsupported cipher used\nRequire cipher suit %x",
                      suiteNumber);
        eaptls_message_box(text, "eapcrypt_build_data_record");
        eaptls_write("Unsupported cipher used\n");
        return -1;
    }
    // The content starts after the five header bytes, so a shorter record would make the length
    // below wrap around.
    if (recordLength < kRecordHeader)
        return -1;
    TlsConnectionKeys keys;
    if (tls_derive_keys(session, *suite, clientRandom, serverRandom, keys) != 0) {
        eaptls_write("(EAPTLS) Key derivation failed\n");
        return -1;
    }

    const std::span<const std::uint8_t> content(record + kRecordHeader,
                                                recordLength - kRecordHeader);
    // The MAC goes straight after the content, and both are encrypted together. Only the type byte
    // of the caller's header is used; recordMac builds the version and length itself.
    Bytes plain(content.begin(), content.end());
    plain.resize(content.size() + suite->hashSize);
    if (!recordMac(*suite, keys.clientMac, record[0], content, plain.data() + content.size()))
        return -1;
    if (suite->cipher == TlsBulkCipher::Rc2Cbc) {
        // TLS 1.0 block padding: padding_length + 1 bytes, each holding padding_length.
        const std::size_t block = 8;
        // A 16-byte Finished with a 16-byte MD5 MAC makes 32 bytes, so padding is 7 and eight
        // bytes of value 7 bring it to 40. Input that is already a whole number of blocks still
        // gets a full block.
        const auto padding = static_cast<std::uint8_t>(block - 1 - plain.size() % block);
        plain.insert(plain.end(), padding + 1u, padding);
    }
    // out receives the encrypted fragment alone, with no record header in front.
    const bool ok = runCipher(*suite, keys.clientKey, keys.clientIv, true, plain, out);
    eaptls_release(plain);
    return ok ? 0 : -1;
}

int eaptls_check_server_finished(eaptls_session& session, std::span<const std::uint8_t> message) {
    // The fixed bytes 14 03 01 00 01 01, in hex, must come first. The || chain runs left to right,
    // which keeps the reads in wire order.
    ByteReader reader(message);
    // The ChangeCipherSpec record.
    if (reader.u8() != kChangeCipherSpec || reader.u8() != 3 || reader.u8() != 1 ||
        reader.u16be() != 1 || reader.u8() != 1 || reader.failed()) {
        eaptls_write("(EAPTLS) Server Finished missing its change cipher spec\n");
        return -1;
    }
    // The protected Finished record.
    const std::uint8_t type = reader.u8();
    const std::uint8_t major = reader.u8();
    const std::uint8_t minor = reader.u8();
    const std::uint16_t length = reader.u16be();
    const auto fragment = reader.bytes(length);
    const TlsSuiteParams* suite = tls_suite_params(session.suite());
    // This test stands between the reads and the decryption, so a truncated record or an unknown
    // suite stops here.
    if (reader.failed() || type != kHandshake || major != 3 || minor != 1 || !suite) {
        eaptls_write("(EAPTLS) Server Finished record malformed\n");
        return -1;
    }

    TlsConnectionKeys keys;
    // The suite and randoms come from the session here, while eapcrypt_build_data_record takes
    // them as arguments; both must describe the same handshake.
    if (tls_derive_keys(session, *suite, session.client_random.data(),
                        session.server_random.data(), keys) != 0) {
        eaptls_write("(EAPTLS) Key derivation failed\n");
        return -1;
    }
    Bytes plain;
    bool ok = runCipher(*suite, keys.serverKey, keys.serverIv, false, fragment, plain);
    std::size_t contentLength = 0;
    if (ok) {
        // strip counts the bytes after the content: the MAC, plus for RC2-CBC the padding and its
        // length byte.
        std::size_t strip = suite->hashSize;
        if (suite->cipher == TlsBulkCipher::Rc2Cbc) {
            // With 40 decrypted bytes ending in 7, strip becomes 16 + 8 = 24 and 16 bytes of
            // content remain. The size test comes before the loop, so a large padding value cannot
            // lead it outside plain.
            const std::size_t padding = plain.empty() ? 0 : plain.back();
            ok = !plain.empty() && plain.size() % 8 == 0 && padding + 1 + strip <= plain.size();
            for (std::size_t i = 0; ok && i <= padding; ++i)
                ok = plain[plain.size() - 1 - i] == padding;
            strip += padding + 1;
        } else {
            ok = strip <= plain.size();
        }
        contentLength = ok ? plain.size() - strip : 0;
    }

    // The content must be exactly one Finished message: 14 00 00 0C and 12 bytes.
    std::uint8_t expected[16] = {20, 0, 0, 12};
    const auto hashes = tls_handshake_hashes(session.handshake_messages);
    // The PRF stands before ok in the expression, so it runs even when decryption or the padding
    // check has failed.
    ok = tls_prf(session.master_secret.data(), session.master_secret.size(), kLabelServerFinished,
                 sizeof kLabelServerFinished - 1, hashes.data(), hashes.size(), expected + 4,
                 12) == 0 &&
         ok;
    std::uint8_t mac[EVP_MAX_MD_SIZE] = {};
    // The length test comes first because the comparisons below read fixed sizes from plain.
    // recordMac then recomputes the MAC over the decrypted content, and CRYPTO_memcmp takes a time
    // that does not depend on where the bytes differ.
    ok = ok && contentLength == sizeof expected &&
         recordMac(*suite, keys.serverMac, kHandshake, {plain.data(), contentLength}, mac) &&
         CRYPTO_memcmp(mac, plain.data() + contentLength, suite->hashSize) == 0;
    ok = ok && CRYPTO_memcmp(expected, plain.data(), sizeof expected) == 0;
    // The wiping comes before the result is tested, so it happens on success and failure alike.
    // Bad padding, a wrong MAC and wrong verify data all end in the same message.
    OPENSSL_cleanse(expected, sizeof expected);
    OPENSSL_cleanse(mac, sizeof mac);
    eaptls_release(plain);
    if (!ok) {
        eaptls_write("(EAPTLS) Server Finished did not verify\n");
        return -1;
    }
    // The session's handshake_complete flag is not set here; the result is reported only through
    // the return value.
    return 0;
}

} // namespace orv
