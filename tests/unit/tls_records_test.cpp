// The server-record parser: one table of server messages, each with the
// result, the lines and what it leaves in the session; then bounds sweeps.
#include "eaptls/session.h"
#include "eaptls/tls_records.h"
#include "tests/unit/tls_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orv {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;

// Wraps content in a TLS record header with a two-byte length, high byte first: the 4 bytes of
// kDone become 16 03 01 00 04 0e 00 00 00.
Bytes record(std::uint8_t type, const Bytes& content) {
    Bytes r{type, 3, 1, static_cast<std::uint8_t>(content.size() >> 8),
            static_cast<std::uint8_t>(content.size())};
    return cat(r, content);
}

// The length takes three bytes here and counts the body without this 4-byte header, which is why
// the error text for a cut certificate speaks of 31 bytes and not 35.
Bytes handshake(std::uint8_t type, const Bytes& body) {
    Bytes m{type, static_cast<std::uint8_t>(body.size() >> 16),
            static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    return cat(m, body);
}

const Bytes kServerRandom = fromHex("000102030405060708090a0b0c0d0e0f"
                                    "101112131415161718191a1b1c1d1e1f");
// 32 bytes is the longest session id the parser takes; a row below sends 33 and is refused. Its
// values do not overlap those of kServerRandom, so a read at the wrong offset shows.
const Bytes kSessionId =
    fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
const Bytes kCertDer = fromHex("3082000b 0102030405060708090a0b"); // 15 bytes, never decoded here

// With a 32-byte session id and no extensions the body is 2 + 32 + 1 + 32 + 2 + 1 = 70 bytes, and
// the whole message 74.
Bytes serverHelloBody(std::uint8_t major, std::uint8_t minor, const Bytes& sessionId,
                      std::uint16_t suite, const Bytes& extensions = {}) {
    Bytes body{major, minor};
    body = cat(body, kServerRandom);
    body.push_back(static_cast<std::uint8_t>(sessionId.size()));
    body = cat(body, sessionId);
    body = cat(body,
               Bytes{static_cast<std::uint8_t>(suite >> 8), static_cast<std::uint8_t>(suite), 0});
    return cat(body, extensions);
}

Bytes serverHello(std::uint16_t suite = 0x0004) {
    return handshake(2, serverHelloBody(3, 1, kSessionId, suite));
}

Bytes certificate() {
    // List length, first certificate length, the certificate, then a second one.
    const Bytes second = fromHex("30820003 aabbcc");
    // The list length is 3 + 15 + 3 + 7 = 28 and the body 31, so the upper length bytes can stay
    // zero.
    Bytes body{0, 0, static_cast<std::uint8_t>(3 + kCertDer.size() + 3 + second.size()),
               0, 0, static_cast<std::uint8_t>(kCertDer.size())};
    body = cat(body, kCertDer);
    body = cat(body, Bytes{0, 0, static_cast<std::uint8_t>(second.size())});
    return handshake(11, cat(body, second));
}

// What the parser keeps as the server certificate: everything after the 4-byte header and the two
// 3-byte lengths. That is 25 bytes, the first certificate's 15 and then the second with its
// length, so the blob's size is not the size of the first certificate.
Bytes certBlob() {
    const Bytes whole = certificate();
    return Bytes(whole.begin() + 10, whole.end());
}

const Bytes kDone = handshake(14, {});
// The parser does not interpret this message or the next one, but both must still enter the
// handshake buffer, or the client's hashes would differ from the server's.
const Bytes kCertRequest = handshake(13, fromHex("0101 0000"));
const Bytes kKeyExchange = handshake(12, fromHex("0003 010001"));

// Plain concatenation, used both for messages inside a record and for whole records.
Bytes flight(std::initializer_list<Bytes> messages) {
    Bytes all;
    for (const auto& m : messages)
        all = cat(all, m);
    return all;
}

const char* const kHelloLine = "(EAPTLS) Parsing a server_hello message\n";
const char* const kCertLine = "(EAPTLS) Parsing a certificate message\n";
const char* const kDoneLine = "(EAPTLS) Parsing a server_hello_done message\n";

struct ParseRow {
    const char* name;
    std::function<Bytes()> input;
    // Either 0 or -1. A -1 does not mean that parsing stopped there: after an alert or a refused
    // version the rest is still read.
    int result;
    std::string lines;
    // What the parse leaves: the handshake buffer, the certificate blob,
    // the suite, the read-cipher flag and whether the hello fields were taken.
    std::function<Bytes()> handshakeBuffer;
    std::function<Bytes()> blob;
    // 0 where no server hello was accepted.
    std::uint16_t suite;
    std::uint8_t readCipher;
    // False also when a hello arrived but was refused. The random comes before the field that
    // fails, yet it must not be stored: the fields are taken together or not at all.
    bool helloTaken;
};

// Stands for an empty input as well as for an expected buffer or blob that stays empty.
Bytes none() {
    return {};
}

const ParseRow kRows[] = {
    {"first_flight_one_record",
     [] {
         return record(22, flight({serverHello(), certificate(), kDone}));
     },
     0, std::string(kHelloLine) + kCertLine + kDoneLine,
     [] {
         return flight({serverHello(), certificate(), kDone});
     },
     certBlob, 0x0004, 0, true},
    {"first_flight_with_certificate_request",
     [] {
         return record(22, flight({serverHello(0x0005), certificate(), kCertRequest, kDone}));
     },
     0,
     std::string(kHelloLine) + kCertLine +
         "(EAPTLS) Parsing a certificate_request message -- not implemented\n" + kDoneLine,
     [] {
         return flight({serverHello(0x0005), certificate(), kCertRequest, kDone});
     },
     certBlob, 0x0005, 0, true},
    {"first_flight_with_server_key_exchange",
     [] {
         return record(22, flight({serverHello(), certificate(), kKeyExchange, kDone}));
     },
     0,
     std::string(kHelloLine) + kCertLine +
         "(EAPTLS) Parsing a server_key_exchange message -- not implemented\n" + kDoneLine,
     [] {
         return flight({serverHello(), certificate(), kKeyExchange, kDone});
     },
     certBlob, 0x0004, 0, true},
    {"one_record_per_message",
     [] {
         // How messages are split over records makes no difference: the buffer and blob come out
         // as they do for a single record.
         return flight({record(22, serverHello()), record(22, certificate()), record(22, kDone)});
     },
     0, std::string(kHelloLine) + kCertLine + kDoneLine,
     [] {
         return flight({serverHello(), certificate(), kDone});
     },
     certBlob, 0x0004, 0, true},
    {"server_hello_with_extensions",
     [] {
         // The extension bytes after the compression method are ignored by the parser but kept in
         // the buffer, because they belong to the hashed message.
         return record(22, flight({handshake(2, serverHelloBody(3, 1, kSessionId, 0x0004,
                                                                fromHex("0005 ff01 0001 00"))),
                                   certificate(), kDone}));
     },
     0, std::string(kHelloLine) + kCertLine + kDoneLine,
     [] {
         return flight(
             {handshake(2, serverHelloBody(3, 1, kSessionId, 0x0004, fromHex("0005 ff01 0001 00"))),
              certificate(), kDone});
     },
     certBlob, 0x0004, 0, true},
    {"server_hello_version_3_0_rest_still_read",
     [] {
         // Version 3.0 makes the result -1 and leaves the hello fields untouched, but the
         // certificate after it is still stored.
         return record(22, flight({handshake(2, serverHelloBody(3, 0, kSessionId, 0x0004)),
                                   certificate(), kDone}));
     },
     -1, std::string(kHelloLine) + kCertLine + kDoneLine,
     [] {
         // The refused hello is in the buffer all the same.
         return flight(
             {handshake(2, serverHelloBody(3, 0, kSessionId, 0x0004)), certificate(), kDone});
     },
     certBlob, 0, 0, false},
    {"flight_ending_with_warning_alert",
     [] {
         // Even a warning turns the result into -1, while everything read before it stays in the
         // session.
         return flight(
             {record(22, flight({serverHello(), certificate(), kDone})), record(21, {1, 0})});
     },
     -1,
     std::string(kHelloLine) + kCertLine + kDoneLine +
         "(EAPTLS) Parsing an alert record\n(EAPTLS) Alert level = warning\n"
         "(EAPTLS) Alert description = close notify\n",
     [] {
         return flight({serverHello(), certificate(), kDone});
     },
     certBlob, 0x0004, 0, true},
    {"fatal_alert_then_records_still_read",
     [] {
         // The hello after a fatal alert is still parsed and its fields are taken, but the result
         // stays -1.
         return flight({record(21, {2, 40}), record(22, serverHello())});
     },
     -1,
     std::string("(EAPTLS) Parsing an alert record\n(EAPTLS) Alert level = fatal\n"
                 "(EAPTLS) Alert description = handshake failure\n") +
         kHelloLine,
     [] { return serverHello(); }, none, 0x0004, 0, true},
    {"unknown_alert_level_and_description",
     [] {
         return record(21, {3, 99});
     },
     -1,
     "(EAPTLS) Parsing an alert record\n(EAPTLS) Alert level = <unknown>\n"
     "(EAPTLS) Alert description = <unknown>\n",
     none, none, 0, 0, false},
    {"change_cipher_spec_then_handshake_not_read",
     [] {
         // Handshake type 3 gives -1 when it is read, so the 0 here shows that the record after
         // ChangeCipherSpec was left alone.
         return flight({record(20, {1}), record(22, handshake(3, {}))});
     },
     0, "(EAPTLS) Parsing a change cipher spec record\n", none, none, 0, 1, false},
    {"change_cipher_spec_content_2", [] { return record(20, {2}); }, -1,
     "(EAPTLS) Parsing a change cipher spec record\n", none, none, 0, 0, false},
    {"change_cipher_spec_empty", [] { return record(20, {}); }, -1,
     "(EAPTLS) Parsing a change cipher spec record\n", none, none, 0, 0, false},
    {"change_cipher_spec_two_bytes",
     [] {
         // The content must be exactly one byte of value 1. This row and the two above it are
         // refused with the read flag still 0.
         return record(20, {1, 1});
     },
     -1, "(EAPTLS) Parsing a change cipher spec record\n", none, none, 0, 0, false},
    {"record_type_24_after_good_flight",
     [] {
         // An unknown record type is logged and skipped without spoiling the result. The line
         // prints it in hex, so 24 appears as 18.
         return flight(
             {record(22, flight({serverHello(), certificate(), kDone})), record(24, {1, 2, 3})});
     },
     0, std::string(kHelloLine) + kCertLine + kDoneLine + "(EAPTLS) Invalid record type: 18\n",
     [] {
         return flight({serverHello(), certificate(), kDone});
     },
     certBlob, 0x0004, 0, true},
    {"application_data_ends_the_parse",
     [] {
         // The fatal alert behind it would give -1 and three more lines; neither is expected, so
         // the parse ends at the application data.
         return flight({record(23, {9}), record(21, {2, 40})});
     },
     0, "(EAPTLS) Parsing an application data record -- not implemented\n", none, none, 0, 0,
     false},
    {"handshake_type_3",
     [] {
         // The message that is refused is not saved, while the hello before it stays in the buffer
         // with its fields taken.
         return record(22, flight({serverHello(), handshake(3, {1})}));
     },
     -1, std::string(kHelloLine) + "(EAPTLS) Invalid handshake type: 3\n",
     [] { return serverHello(); }, none, 0x0004, 0, true},
    {"handshake_type_0_hello_request", [] { return record(22, handshake(0, {})); }, -1, "", none,
     none, 0, 0, false},
    {"handshake_type_1_client_hello",
     [] {
         // Types 0, 1, 15 and 16 give -1 without a line, unlike type 3, which is reported as
         // invalid.
         return record(22, handshake(1, {3, 1}));
     },
     -1, "", none, none, 0, 0, false},
    {"handshake_type_15_certificate_verify", [] { return record(22, handshake(15, {0})); }, -1, "",
     none, none, 0, 0, false},
    {"handshake_type_16_client_key_exchange", [] { return record(22, handshake(16, {0})); }, -1, "",
     none, none, 0, 0, false},
    {"finished_message_skipped_not_saved",
     [] {
         // The one message that is passed over without failing the parse and without entering the
         // buffer; the message after it is handled as usual.
         return record(22, flight({handshake(20, Bytes(12, 7)), kDone}));
     },
     0, std::string("(EAPTLS) Parsing a finished message -- not implemented\n") + kDoneLine,
     [] { return kDone; }, none, 0, 0, false},
    {"empty_message", none, 0, "", none, none, 0, 0, false},
    // Malformed input: refused without reading past the end.
    {"record_longer_than_received",
     [] {
         // The record claims 74 + 4 = 78 bytes and 77 are left. It is refused as a whole, so not
         // even the complete hello inside it is parsed.
         Bytes r = record(22, flight({serverHello(), kDone}));
         r.resize(r.size() - 1);
         return r;
     },
     -1, "(EAPTLS) Record of 78 bytes exceeds the 77 bytes received\n", none, none, 0, 0, false},
    {"truncated_record_header",
     [] {
         // Four bytes, one short of a record header.
         return Bytes{22, 3, 1, 0};
     },
     -1, "(EAPTLS) Truncated record header\n", none, none, 0, 0, false},
    {"handshake_longer_than_its_record",
     [] {
         // The header still says 31 bytes while 28 are left. The length is checked before the
         // message is announced or saved, so there is no certificate line and the buffer stays
         // empty.
         Bytes m = certificate();
         return record(22, Bytes(m.begin(), m.end() - 3));
     },
     -1, "(EAPTLS) Handshake message of 31 bytes exceeds its record\n", none, none, 0, 0, false},
    {"handshake_header_cut_by_record",
     [] {
         // Two bytes cannot hold the 4-byte message header; the complete message in front of them
         // has already been handled.
         return record(22, flight({kDone, Bytes{14, 0}}));
     },
     -1, std::string(kDoneLine) + "(EAPTLS) Truncated handshake message header\n",
     [] { return kDone; }, none, 0, 0, false},
    {"session_id_of_33_bytes",
     [] { return record(22, handshake(2, serverHelloBody(3, 1, Bytes(33, 0xEE), 0x0004))); }, -1,
     std::string(kHelloLine) + "(EAPTLS) Session id of 33 bytes refused\n",
     [] { return handshake(2, serverHelloBody(3, 1, Bytes(33, 0xEE), 0x0004)); }, none, 0, 0,
     false},
    {"server_hello_cut_before_compression",
     [] {
         Bytes body = serverHelloBody(3, 1, kSessionId, 0x0004);
         // Shortened before the headers are added, so that both lengths agree with the 69 bytes
         // and only the check inside the hello can catch it.
         body.pop_back();
         return record(22, handshake(2, body));
     },
     -1, std::string(kHelloLine) + "(EAPTLS) Truncated server_hello message\n",
     [] {
         // A message whose length fits its record is saved before its body is read, so a truncated
         // body is in the buffer although the parse fails.
         Bytes body = serverHelloBody(3, 1, kSessionId, 0x0004);
         body.pop_back();
         return handshake(2, body);
     },
     none, 0, 0, false},
    {"server_hello_of_one_byte", [] { return record(22, handshake(2, {3})); }, -1,
     std::string(kHelloLine) + "(EAPTLS) Truncated server_hello message\n",
     [] { return handshake(2, {3}); }, none, 0, 0, false},
    {"certificate_body_under_6_bytes",
     [] {
         // Five bytes are one short of the list length and the first certificate length.
         return record(22, handshake(11, {0, 0, 1, 0, 0}));
     },
     -1, std::string(kCertLine) + "(EAPTLS) Truncated certificate message\n",
     [] {
         return handshake(11, {0, 0, 1, 0, 0});
     },
     none, 0, 0, false},
    {"alert_of_one_byte", [] { return record(21, {2}); }, -1, "(EAPTLS) Parsing an alert record\n",
     none, none, 0, 0, false},
};

class ParseRecords : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseRecords, ResultLinesAndSession) {
    const ParseRow& row = GetParam();
    test::RecordingReporter reporter;
    eaptls_session session;
    const Bytes input = row.input();
    // Sets up the state of a completely received EAP message: the joined bytes and the length that
    // was announced for them.
    session.reassembly = input;
    session.announced_length = static_cast<std::uint32_t>(input.size());
    EXPECT_EQ(eaptls_parse_records(session), row.result);
    EXPECT_EQ(reporter.allLines(), row.lines);
    EXPECT_EQ(session.handshake_messages, row.handshakeBuffer());
    EXPECT_EQ(session.server_cert, row.blob());
    EXPECT_EQ(session.suite(), row.suite);
    EXPECT_EQ(session.read_cipher, row.readCipher);
    if (row.helloTaken) {
        EXPECT_EQ(Bytes(session.server_random.begin(), session.server_random.end()), kServerRandom);
        EXPECT_EQ(session.session_id_length, 32);
        EXPECT_EQ(Bytes(session.session_id.begin(), session.session_id.end()), kSessionId);
        EXPECT_EQ(session.compression, 0);
    } else {
        // An untouched field still equals a value-initialized array of its own type.
        EXPECT_EQ(session.server_random, decltype(session.server_random){});
        EXPECT_EQ(session.session_id, decltype(session.session_id){});
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseRecords, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The message holds two ChangeCipherSpec records, yet the flag goes from 0 to 1; flipping per
// record would bring it back to 0. The flag lives in the session, so parsing the message again
// turns it off.
TEST(ParseRecords, ChangeCipherSpecFlipsTheReadFlagOncePerMessage) {
    test::RecordingReporter reporter;
    eaptls_session session;
    const Bytes message = flight({record(20, {1}), record(20, {1})});
    EXPECT_EQ(eaptls_parse_record_bytes(session, message), 0);
    EXPECT_EQ(session.read_cipher, 1);
    EXPECT_EQ(eaptls_parse_record_bytes(session, message), 0);
    EXPECT_EQ(session.read_cipher, 0);
}

TEST(ParseRecords, ReadsNoMoreThanTheAnnouncedLength) {
    test::RecordingReporter reporter;
    eaptls_session session;
    // A good flight, then a fatal alert beyond the announced length.
    const Bytes good = record(22, flight({serverHello(), certificate(), kDone}));
    // Had the alert been read, the result would be -1.
    session.reassembly = cat(good, record(21, {2, 40}));
    session.announced_length = static_cast<std::uint32_t>(good.size());
    EXPECT_EQ(eaptls_parse_records(session), 0);
    // An announced length past the buffer reads only the buffer.
    eaptls_session longer;
    longer.reassembly = good;
    // The smaller of the announced length and the buffer size sets the limit, so the extra 100
    // bytes are never looked for.
    longer.announced_length = static_cast<std::uint32_t>(good.size() + 100);
    EXPECT_EQ(eaptls_parse_records(longer), 0);
}

struct AlertRow {
    // Second byte of the alert; the first is its level.
    std::uint8_t code;
    const char* text;
};

// The last two rows are codes without a text of their own: 41 lies between known codes and 255 is
// the highest value a byte can hold.
TEST(ParseRecords, AlertDescriptionTexts) {
    const AlertRow rows[] = {
        {0, "close notify\n"},
        {10, "unexpected message\n"},
        {20, "bad record mac\n"},
        {21, "decryption failed\n"},
        {22, "record overflow\n"},
        {30, "decompression failure\n"},
        {40, "handshake failure\n"},
        {42, "bad certificate\n"},
        {43, "unsupported certificate\n"},
        {44, "certificate revoked\n"},
        {45, "certificate expired\n"},
        {46, "certificate unknown\n"},
        {47, "illegal parameter\n"},
        {48, "unknown CA\n"},
        {49, "access denied\n"},
        {50, "decode error\n"},
        {51, "decrypt error\n"},
        {60, "export restriction\n"},
        {70, "protocol version\n"},
        {71, "insufficient security\n"},
        {80, "internal error\n"},
        {90, "user canceled\n"},
        {100, "no renegotiation\n"},
        {41, "<unknown>\n"},
        {255, "<unknown>\n"},
    };
    for (const auto& row : rows) {
        // Created anew for each row, so that allLines holds the lines of this alert alone.
        test::RecordingReporter reporter;
        eaptls_session session;
        EXPECT_EQ(eaptls_parse_record_bytes(session, record(21, {2, row.code})), -1);
        EXPECT_EQ(reporter.allLines(), std::string("(EAPTLS) Parsing an alert record\n"
                                                   "(EAPTLS) Alert level = fatal\n"
                                                   "(EAPTLS) Alert description = ") +
                                           row.text)
            << int(row.code);
    }
}

// Every prefix and every single-byte change of a good flight is parsed
// without reading outside it (the sanitizer build watches the reads).
TEST(ParseRecords, EveryPrefixAndByteChangeStaysInBounds) {
    test::RecordingReporter reporter;
    // 169 bytes in three records. The last stands in for an encrypted Finished and is skipped in
    // the intact flight, but a change to the ChangeCipherSpec record can lead the parser into it.
    const Bytes good =
        flight({record(22, flight({serverHello(), certificate(), kCertRequest, kDone})),
                record(20, {1}), record(22, Bytes(32, 0x55))});
    // Goes up to and including the full size, so both the empty input and the intact flight are
    // covered.
    for (std::size_t cut = 0; cut <= good.size(); ++cut) {
        const Bytes prefix(good.begin(), good.begin() + static_cast<long>(cut));
        // Needs a new session each time, as the read flag and the handshake buffer would otherwise
        // carry over from one input to the next.
        eaptls_session session;
        const int result = eaptls_parse_record_bytes(session, prefix);
        // Damage does not have to be noticed, since a cut between records still leaves a valid
        // input; the result only has to be one of the two defined values.
        EXPECT_TRUE(result == 0 || result == -1);
    }
    for (std::size_t at = 0; at < good.size(); ++at)
        for (std::uint8_t value : {0x00, 0x01, 0x20, 0x7F, 0x80, 0xFF}) {
            Bytes changed = good;
            changed[at] = value;
            eaptls_session session;
            const int result = eaptls_parse_record_bytes(session, changed);
            EXPECT_TRUE(result == 0 || result == -1);
        }
}

} // namespace
} // namespace orv
