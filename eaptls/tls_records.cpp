#include "eaptls/tls_records.h"

#include "eaptls/report.h"
#include "eaptls/tls_handshake.h"
#include "platform/foundation/byte_io.h"

#include <algorithm>

namespace orv {

namespace {

enum : std::uint8_t {
    kChangeCipherSpec = 20,
    kAlert = 21,
    kHandshake = 22,
    kApplicationData = 23,
};

enum : std::uint8_t {
    kHelloRequest = 0,
    kClientHello = 1,
    kServerHello = 2,
    kCertificate = 11,
    kServerKeyExchange = 12,
    kCertificateRequest = 13,
    kServerHelloDone = 14,
    kCertificateVerify = 15,
    kClientKeyExchange = 16,
    kFinished = 20,
};

// Takes what the client needs from a server_hello body. Returns 0, -1 for a
// version other than 3.1 (the parse goes on), or -2 for a malformed body.
int takeServerHello(eaptls_session& session, std::span<const std::uint8_t> body) {
    ByteReader reader(body);
    const std::uint8_t major = reader.u8();
    const std::uint8_t minor = reader.u8();
    if (reader.failed()) {
        eaptls_write("(EAPTLS) Truncated server_hello message\n");
        return -2;
    }
    if (major != 3 || minor != 1)
        return -1;
    const auto random = reader.bytes(32);
    const std::uint8_t idLength = reader.u8();
    if (idLength > session.session_id.size()) {
        eaptls_write("(EAPTLS) Session id of %u bytes refused\n", idLength);
        return -2;
    }
    const auto id = reader.bytes(idLength);
    const auto suite = reader.bytes(2);
    const std::uint8_t compression = reader.u8();
    if (reader.failed()) {
        eaptls_write("(EAPTLS) Truncated server_hello message\n");
        return -2;
    }
    // Extensions after the compression method are left alone.
    std::copy(random.begin(), random.end(), session.server_random.begin());
    session.session_id.fill(0);
    std::copy(id.begin(), id.end(), session.session_id.begin());
    session.session_id_length = idLength;
    std::copy(suite.begin(), suite.end(), session.cipher_suite.begin());
    session.compression = compression;
    return 0;
}

// Walks the handshake messages of one record. Returns 0 or -1 for the result,
// or -2 when the parse must end at once with -1.
int parseHandshakeRecord(eaptls_session& session, std::span<const std::uint8_t> content,
                         int result) {
    ByteReader reader(content);
    while (reader.remaining() > 0) {
        const std::size_t start = content.size() - reader.remaining();
        if (reader.remaining() < 4) {
            eaptls_write("(EAPTLS) Truncated handshake message header\n");
            return -2;
        }
        const std::uint8_t type = reader.u8();
        const std::uint32_t length = reader.u24be();
        if (reader.remaining() < length) {
            // A message split over several records is not reassembled.
            eaptls_write("(EAPTLS) Handshake message of %u bytes exceeds its record\n", length);
            return -2;
        }
        const auto body = reader.bytes(length);
        const auto whole = content.subspan(start, 4 + static_cast<std::size_t>(length));
        switch (type) {
        case kHelloRequest:
        case kClientHello:
        case kCertificateVerify:
        case kClientKeyExchange:
            return -2;
        case kServerHello: {
            eaptls_write("(EAPTLS) Parsing a server_hello message\n");
            if (eaptls_save_handshake(session, whole.data(), whole.size()) != 0)
                return -2;
            const int taken = takeServerHello(session, body);
            if (taken == -2)
                return -2;
            if (taken == -1)
                result = -1;
            break;
        }
        case kCertificate: {
            eaptls_write("(EAPTLS) Parsing a certificate message\n");
            if (eaptls_save_handshake(session, whole.data(), whole.size()) != 0)
                return -2;
            // The list's length and the first certificate's length are passed
            // over: the blob is the rest of the message.
            ByteReader list(body);
            list.skip(6);
            if (list.failed()) {
                eaptls_write("(EAPTLS) Truncated certificate message\n");
                return -2;
            }
            const auto blob = list.rest();
            eaptls_release(session.server_cert);
            session.server_cert.assign(blob.begin(), blob.end());
            break;
        }
        case kServerKeyExchange:
            eaptls_write("(EAPTLS) Parsing a server_key_exchange message -- not implemented\n");
            if (eaptls_save_handshake(session, whole.data(), whole.size()) != 0)
                return -2;
            break;
        case kCertificateRequest:
            eaptls_write("(EAPTLS) Parsing a certificate_request message -- not implemented\n");
            if (eaptls_save_handshake(session, whole.data(), whole.size()) != 0)
                return -2;
            break;
        case kServerHelloDone:
            eaptls_write("(EAPTLS) Parsing a server_hello_done message\n");
            if (eaptls_save_handshake(session, whole.data(), whole.size()) != 0)
                return -2;
            break;
        case kFinished:
            eaptls_write("(EAPTLS) Parsing a finished message -- not implemented\n");
            break;
        default:
            eaptls_write("(EAPTLS) Invalid handshake type: %x\n", type);
            return -2;
        }
    }
    return result;
}

} // namespace

const char* eaptls_alert_level_text(std::uint8_t level) {
    switch (level) {
    case 1:
        return "warning\n";
    case 2:
        return "fatal\n";
    default:
        return "<unknown>\n";
    }
}

const char* eaptls_alert_description_text(std::uint8_t description) {
    switch (description) {
    case 0:
        return "close notify\n";
    case 10:
        return "unexpected message\n";
    case 20:
        return "bad record mac\n";
    case 21:
        return "decryption failed\n";
    case 22:
        return "record overflow\n";
    case 30:
        return "decompression failure\n";
    case 40:
        return "handshake failure\n";
    case 42:
        return "bad certificate\n";
    case 43:
        return "unsupported certificate\n";
    case 44:
        return "certificate revoked\n";
    case 45:
        return "certificate expired\n";
    case 46:
        return "certificate unknown\n";
    case 47:
        return "illegal parameter\n";
    case 48:
        return "unknown CA\n";
    case 49:
        return "access denied\n";
    case 50:
        return "decode error\n";
    case 51:
        return "decrypt error\n";
    case 60:
        return "export restriction\n";
    case 70:
        return "protocol version\n";
    case 71:
        return "insufficient security\n";
    case 80:
        return "internal error\n";
    case 90:
        return "user canceled\n";
    case 100:
        return "no renegotiation\n";
    default:
        return "<unknown>\n";
    }
}

int eaptls_parse_record_bytes(eaptls_session& session, std::span<const std::uint8_t> message) {
    ByteReader reader(message);
    int result = 0;
    while (reader.remaining() > 0) {
        if (reader.remaining() < 5) {
            eaptls_write("(EAPTLS) Truncated record header\n");
            return -1;
        }
        const std::uint8_t type = reader.u8();
        reader.u8(); // version major
        reader.u8(); // version minor
        const std::uint32_t length = reader.u16be();
        if (reader.remaining() < length) {
            eaptls_write("(EAPTLS) Record of %u bytes exceeds the %zu bytes received\n", length,
                         reader.remaining());
            return -1;
        }
        const auto content = reader.bytes(length);
        switch (type) {
        case kChangeCipherSpec:
            eaptls_write("(EAPTLS) Parsing a change cipher spec record\n");
            if (content.size() != 1 || ByteReader(content).u8() != 1)
                return -1;
            session.read_cipher ^= 1;
            // What follows is the server's protected Finished.
            return result;
        case kAlert: {
            eaptls_write("(EAPTLS) Parsing an alert record\n");
            ByteReader alert(content);
            const std::uint8_t level = alert.u8();
            const std::uint8_t description = alert.u8();
            if (alert.failed())
                return -1;
            eaptls_write("(EAPTLS) Alert level = %s", eaptls_alert_level_text(level));
            eaptls_write("(EAPTLS) Alert description = %s",
                         eaptls_alert_description_text(description));
            result = -1; // a warning fails the message too
            break;
        }
        case kHandshake: {
            const int walked = parseHandshakeRecord(session, content, result);
            if (walked == -2)
                return -1;
            result = walked;
            break;
        }
        case kApplicationData:
            eaptls_write("(EAPTLS) Parsing an application data record -- not implemented\n");
            return result;
        default:
            eaptls_write("(EAPTLS) Invalid record type: %x\n", type);
            return result;
        }
    }
    return result;
}

int eaptls_parse_records(eaptls_session& session) {
    const std::size_t length =
        std::min<std::size_t>(session.announced_length, session.reassembly.size());
    return eaptls_parse_record_bytes(session, {session.reassembly.data(), length});
}

} // namespace orv
