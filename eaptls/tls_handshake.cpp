#include "eaptls/tls_handshake.h"

#include "eaptls/eapcrypt.h"
#include "eaptls/report.h"
#include "eaptls/tls_crypto.h"
#include "platform/foundation/byte_io.h"

#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace orv {

namespace {

// Cipher suites offered, in order of preference.
constexpr std::uint16_t kOfferedSuites[] = {0x0004, 0x0005, 0x000A, 0x0009, 0x0064, 0x0062,
                                            0x0003, 0x0006, 0x0013, 0x0012, 0x0063};

void append(Bytes& out, const Bytes& part) {
    out.insert(out.end(), part.begin(), part.end());
}

// The sizes below are bounded by the caller (a key's size, a certificate
// within kEapTlsMaxCertificate, a flight within one EAP-TLS message).
std::uint16_t size16(std::size_t size) {
    return static_cast<std::uint16_t>(size);
}
std::uint32_t size32(std::size_t size) {
    return static_cast<std::uint32_t>(size);
}

// A handshake message of the given type whose body is a 2-byte length and the value.
Bytes lengthPrefixedMessage(std::uint8_t type, const Bytes& value) {
    // The outer length counts the 2-byte inner one: a 128-byte value gives a 3-byte length of 130,
    // then a 2-byte length of 128, for 134 bytes in all.
    ByteWriter message;
    message.u8(type).u24be(size32(value.size() + 2)).u16be(size16(value.size())).bytes(value);
    return message.take();
}

// Keeps a built message in the handshake messages; -1, with the message
// dropped, when they would outgrow one handshake.
int saved(eaptls_session& session, Bytes& message) {
    if (eaptls_save_handshake(session, message.data(), message.size()) == 0)
        return 0;
    message.clear();
    return -1;
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

int eaptls_make_randoms(eaptls_session& session) {
    // The pre-master secret opens with the protocol version the hello offers, 3.1, and the other
    // 46 bytes are random. The server can compare the two bytes with the hello, so they must
    // change together with it.
    session.pre_master_secret[0] = 3;
    session.pre_master_secret[1] = 1;
    if (RAND_bytes(session.client_random.data(), static_cast<int>(session.client_random.size())) !=
            1 ||
        RAND_bytes(session.pre_master_secret.data() + 2,
                   static_cast<int>(session.pre_master_secret.size() - 2)) != 1)
        return -1;
    return 0;
}

int eaptls_save_handshake(eaptls_session& session, const std::uint8_t* message,
                          std::size_t length) {
    // Comparing with the room left avoids an overflow that adding the two sizes could cause. It
    // relies on the stored size never exceeding the limit, which holds while messages are appended
    // through here.
    if (length > kEapTlsMaxHandshakeMessages - session.handshake_messages.size()) {
        eaptls_write("(EAPTLS) Handshake messages beyond %zu bytes refused\n",
                     kEapTlsMaxHandshakeMessages);
        return -1;
    }
    session.handshake_messages.insert(session.handshake_messages.end(), message, message + length);
    return 0;
}

int eaptls_build_client_hello(eaptls_session& session, Bytes& out) {
    ByteWriter body;
    body.u8(3).u8(1).bytes(session.client_random);
    body.u8(0); // no session id: no resumption
    // The wire wants the list's length in bytes, and sizeof gives just that: 11 suites of 2 bytes
    // are 22.
    body.u16be(sizeof kOfferedSuites);
    for (std::uint16_t suite : kOfferedSuites)
        body.u16be(suite);
    body.u8(1).u8(0); // one compression method, null

    ByteWriter message;
    message.u8(1).u24be(size32(body.size())).bytes(body.data());

    ByteWriter record;
    // The length covers the whole TLS record, 5 header bytes included. Here the body is 61 bytes,
    // the message 65 and the record 70, so 70 is announced and 75 bytes go out with the flag and
    // length field.
    record.u8(kEapTlsFlagLength).u32be(size32(message.size() + 5));
    record.u8(22).u8(3).u8(1).u16be(size16(message.size())).bytes(message.data());
    out = record.take();
    // Only the handshake message is kept; record header and EAP-TLS prefix are not part of the
    // handshake hashes.
    if (eaptls_save_handshake(session, message.data().data(), message.size()) != 0) {
        out.clear();
        return -1;
    }
    return 0;
}

int eaptls_build_cert(eaptls_session& session, Bytes& message) {
    message.clear();
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(session.client_cert_path, "rb"));
    if (!file) {
        eaptls_write("(EAPTLS) Failed to open the client certificate file.\n");
        return -1;
    }
    // Starting at -1 lets one test below catch both a failed seek and a failed ftell.
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    if (size < 0) {
        eaptls_write("(EAPTLS) Certificate File Error");
        return -1;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        eaptls_write("(EAPTLS) Failed to re-open the client certificate file.\n");
        return -1;
    }
    std::size_t length = static_cast<std::size_t>(size);
    if (length > kEapTlsMaxCertificate) {
        eaptls_write("(EAPTLS) File '%s' is too large, truncating.\n", session.client_cert_path);
        length = kEapTlsMaxCertificate;
    }
    ByteWriter header;
    // Three nested lengths follow the type byte: body, certificate list and certificate. A
    // 1000-byte file gives 1006, 1003 and 1000, and the certificate starts at offset 10.
    header.u8(11).u24be(size32(length + 6)).u24be(size32(length + 3)).u24be(size32(length));
    message = header.take();
    message.resize(10 + length);
    if (std::fread(message.data() + 10, 1, length, file.get()) != length) {
        eaptls_write("(EAPTLS) Certificate File Error");
        message.clear();
        return -1;
    }
    return saved(session, message);
}

int eaptls_build_cke(eaptls_session& session, Bytes& message) {
    message.clear();
    Bytes encrypted;
    // Encrypts the 48-byte pre-master secret for the holder of the server certificate, so
    // server_cert must have been filled from the server's message.
    if (eapcrypt_encrypt_data(session.server_cert.data(), session.server_cert.size(),
                              session.pre_master_secret.data(), session.pre_master_secret.size(),
                              encrypted) != 0) {
        eaptls_write("(EAPTLS) Failed to encrypt pre-master-secret\n");
        return -1;
    }
    message = lengthPrefixedMessage(16, encrypted);
    return saved(session, message);
}

int eaptls_build_cv(eaptls_session& session, Bytes& message) {
    message.clear();
    Bytes signature;
    // The signature covers the messages saved so far, the key exchange being the last. It is saved
    // itself only afterwards, so the Finished hashes include it.
    if (eapcrypt_sign_data(session.private_key_path, session.handshake_messages.data(),
                           session.handshake_messages.size(), session.pass_phrase.c_str(),
                           signature) != 0) {
        eaptls_write("(EAPTLS) Failed to sign handshake messages\n");
        return -1;
    }
    message = lengthPrefixedMessage(15, signature);
    return saved(session, message);
}

int eaptls_build_ccs(eaptls_session& session, Bytes& message) {
    // clearHandshake sets the flag to 0, so the first call afterwards gives 1, the value a
    // ChangeCipherSpec carries. The byte is not saved, since it is not a handshake message.
    session.write_cipher ^= 1;
    message = {session.write_cipher};
    return 0;
}

int eaptls_build_finish(eaptls_session& session, Bytes& message) {
    // Besides the verify data, this call stores the master secret that protecting the record
    // needs. It runs before the Finished is saved, so the hashes stop at the CertificateVerify.
    const Bytes verify =
        create_verify_data(session, session.pre_master_secret.data(), session.client_random.data(),
                           session.server_random.data(), session.handshake_messages.data(),
                           session.handshake_messages.size());
    if (verify.size() != 12) {
        eaptls_write("(EAPTLS) Failed to create verify data\n");
        return -1;
    }
    message = {20, 0, 0, 12};
    append(message, verify);
    return saved(session, message);
}

int eaptls_build_client_final(eaptls_session& session, Bytes& out) {
    out.clear();
    eaptls_write("(EAPTLS) Building client cert / cke / cv / ccs / final\n");
    Bytes cert, cke, cv, ccs, finish, plain, fragment;
    // Every path releases the messages, the plaintext and the protected record.
    struct Release {
        std::initializer_list<Bytes*> parts;
        ~Release() {
            for (Bytes* part : parts)
                eaptls_release(*part);
        }
    } release{{&cert, &cke, &cv, &ccs, &finish, &plain, &fragment}};

    // The || chain runs left to right and stops at the first failure; reordering it would change
    // what the signature and verify data cover.
    if (eaptls_build_cert(session, cert) != 0 || eaptls_build_cke(session, cke) != 0 ||
        eaptls_build_cv(session, cv) != 0 || eaptls_build_ccs(session, ccs) != 0 ||
        eaptls_build_finish(session, finish) != 0)
        return -1;

    ByteWriter record;
    // The plaintext record is 5 + 16 = 21 bytes. Its header serves only the MAC; a new one with
    // the protected fragment's length is written below.
    record.u8(22).u8(3).u8(1).u16be(size16(finish.size())).bytes(finish);
    plain = record.take();
    if (eapcrypt_build_data_record(session, session.suite(), session.client_random.data(),
                                   session.server_random.data(), plain.data(), plain.size(),
                                   fragment) != 0 ||
        fragment.empty())
        return -1;

    // Certificate, key exchange and signature share one record. The limit check must come before
    // size16, which would silently drop the high bits of a larger length.
    const std::size_t first = cert.size() + cke.size() + cv.size();
    if (first > 0xFFFF || fragment.size() > 0xFFFF)
        return -1;
    ByteWriter records;
    records.u8(22).u8(3).u8(1).u16be(size16(first)).bytes(cert).bytes(cke).bytes(cv);
    records.u8(20).u8(3).u8(1).u16be(size16(ccs.size())).bytes(ccs);
    records.u8(22).u8(3).u8(1).u16be(size16(fragment.size())).bytes(fragment);
    Bytes flight = records.take();

    const std::size_t total = flight.size();
    const bool single = total <= kEapTlsMaxFragment;
    const std::size_t sent = single ? total : kEapTlsMaxFragment;
    ByteWriter opening; // the first EAP-TLS message carries the flight's length
    opening.u8(static_cast<std::uint8_t>(single ? kEapTlsFlagLength
                                                : kEapTlsFlagLength | kEapTlsFlagMore));
    opening.u32be(size32(total)).bytes(std::span(flight).first(sent));
    out = opening.take();

    // The whole flight is kept, with the cursor at the first unsent byte; when it fitted in one
    // message, the remaining count is 0. The move comes last because the opening message is copied
    // from the flight.
    eaptls_release(session.outgoing_flight);
    session.outgoing_flight = std::move(flight);
    session.outgoing_cursor = sent;
    session.outgoing_remaining = total - sent;
    return 0;
}

} // namespace orv
