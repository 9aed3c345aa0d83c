// The EAP-TLS method's framing and state machine: Start, the server's
// fragments and their acknowledgements, the client's final flight in
// fragments, refusals, and a whole handshake through the framing against a
// server played by the test.
#include "eaptls/method.h"
#include "eaptls/tls_crypto.h"
#include "eaptls/tls_handshake.h"
#include "tests/support/temp_root.h"
#include "tests/unit/tls_reference.h"
#include "tests/unit/tls_test_pki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace orv {
namespace {

using test::Bytes;
using test::cat;

// Plays the EAP side and the TLS server against an EAP-TLS client session, comparing its replies,
// reported lines and session fields. A Method owns the session, its settings and a reporter;
// decode feeds it one packet's type data, flags byte first, and start sends the Start packet that
// leads to the Hello state. Handshake adds certificates on disk and a server built from reference
// code, with sendInFragments cutting its messages into packets. Order matters there: start comes
// first, then the server flight, and serverFinished only afterwards, because it reads the secrets
// and messages the session holds by then.
const char* const kPass = "maple";

// A session initialised for the network "Lab" with its configuration items.
struct Method {
    // Keys have the form network:item. Tests change entries before a Start, which is when the
    // session picks up its paths.
    std::map<std::string, std::string> items;
    eaptls_session session;
    test::RecordingReporter reporter;
    // Captures this, so a Method must stay where it was constructed: a copy's lookup would still
    // read the first object's items. A missing key gives -1 and leaves value unwritten; a text
    // longer than the setting size would be cut short.
    EapTlsConfigLookup lookup = [this](const char* key, char* value) {
        const auto found = items.find(key);
        if (found == items.end())
            return -1;
        std::snprintf(value, kEapTlsSettingSize, "%s", found->second.c_str());
        return 0;
    };

    Method() {
        // None of these files exists. A Start still succeeds, as it needs the items to be present
        // and not the files to be readable.
        items = {{"Lab:cert", "/nonexistent/c.der"},
                 {"Lab:key", "/nonexistent/k.pem"},
                 {"Lab:root", "/nonexistent/r.pem"}};
        // Runs after the members are constructed, so the reporter is already there to record the
        // lines that initialising writes.
        eaptls_init_session(session, "/etc/unused.conf", "Lab", kPass);
    }

    int decode(const Bytes& typeData, Bytes& out) {
        return eaptls_decode(session, lookup, typeData, out);
    }
    // 0x20 is the Start flag and stands alone, with no length or data. The returned bytes are the
    // response, the client hello.
    Bytes start() {
        Bytes out;
        EXPECT_EQ(decode({0x20}, out), 0);
        return out;
    }
    // Compares whole entries, so the text must match exactly, including its closing newline.
    bool wrote(const std::string& line) const {
        return std::find(reporter.lines.begin(), reporter.lines.end(), line) !=
               reporter.lines.end();
    }
};

// Writes the flags byte and a four-byte big-endian length: 0xC0 with 100 gives C0 00 00 00 64. The
// length is the announced size of the whole message and isn't checked against data, so tests can
// announce more or less than they send.
Bytes withLength(std::uint8_t flags, std::uint32_t length, const Bytes& data) {
    return cat(Bytes{flags, static_cast<std::uint8_t>(length >> 24),
                     static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(length)},
               data);
}

// The form without a length field, for the fragments after the first.
Bytes flagged(std::uint8_t flags, const Bytes& data) {
    return cat(Bytes{flags}, data);
}

TEST(EapTlsInit, StateZeroAndTheFirstLines) {
    Method m;
    EXPECT_EQ(m.session.state, EapTlsState::Initialised);
    EXPECT_EQ(m.session.pass_phrase, kPass);
    EXPECT_STREQ(m.session.network_name, "Lab");
    EXPECT_EQ(m.reporter.allLines(),
              "(EAPTLS) Changed state to 0\nInitilizae EAP-TLS protocol...\n");
}

TEST(EapTlsStart, AnsweredWithTheClientHello) {
    Method m;
    const Bytes hello = m.start();
    // One flags byte, four length bytes, five record header bytes and the 65-byte client hello
    // make 75. The flag 0x80 says that the length is present and no fragment follows.
    ASSERT_EQ(hello.size(), 75u);
    EXPECT_EQ(hello[0], 0x80);
    EXPECT_EQ(m.session.state, EapTlsState::Hello);
    EXPECT_TRUE(m.wrote("(EAPTLS) Recieved eap-tls start packet\n"));
    EXPECT_TRUE(m.wrote("(EAPTLS) Changed state to INIT\n"));
    EXPECT_TRUE(m.wrote("(EAPTLS) Changed state to Hello\n"));
    EXPECT_STREQ(m.session.root_cert_path, "/nonexistent/r.pem");
}

TEST(EapTlsStart, ASecondStartBeginsAfreshWithNewRandoms) {
    Method m;
    const Bytes first = m.start();
    Bytes ack;
    // Leaves 40 of 100 announced bytes waiting, so the checks after the second Start have
    // something to see discarded.
    ASSERT_EQ(m.decode(withLength(0xC0, 100, Bytes(40, 0x16)), ack), 0);
    const Bytes second = m.start();
    // The 32-byte client random begins at offset 16: 1 flags, 4 length, 5 record header, 4
    // handshake header and 2 version bytes come before it.
    EXPECT_NE(Bytes(first.begin() + 16, first.begin() + 48),
              Bytes(second.begin() + 16, second.begin() + 48));
    EXPECT_TRUE(m.session.reassembly.empty());
    EXPECT_EQ(m.session.announced_length, 0u);
    EXPECT_EQ(m.session.handshake_messages.size(), 65u); // the new client hello alone
}

TEST(EapTlsStart, AMissingItemGetsNoResponseAndChangesNothing) {
    Method m;
    m.start();
    m.items.erase("Lab:root");
    // Copied after a good first Start. The failing one must leave that handshake as it was, so a
    // Start may not clear anything before its items are found.
    const Bytes messages = m.session.handshake_messages;
    Bytes out;
    EXPECT_EQ(m.decode({0x20}, out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.session.state, EapTlsState::Hello);
    EXPECT_EQ(m.session.handshake_messages, messages);
}

struct RefusedRow {
    const char* name;
    // Type data as the decoder receives it, beginning with the flags byte where there is one.
    Bytes packet;
    const char* line;
};

class EapTlsRefused : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(EapTlsRefused, NoResponse) {
    const RefusedRow& row = GetParam();
    Method m;
    // Puts the session in Hello first, so that a refusal comes from the packet itself and not from
    // a missing Start.
    m.start();
    // Filled beforehand, so the empty check proves that a refusal clears the output and doesn't
    // merely leave it unwritten.
    Bytes out{0xEE};
    EXPECT_EQ(m.decode(row.packet, out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(m.wrote(row.line)) << m.reporter.allLines();
    EXPECT_TRUE(m.session.reassembly.empty());
    EXPECT_EQ(m.session.state, EapTlsState::Hello);
}

// The rows cover the flags, the length field and the amount of data. 0x21 is the Start flag with
// another bit set; 80 00 00 has two of its four length bytes; 262145 is one above
// kEapTlsMaxMessage; and the last row sends four bytes after announcing three.
INSTANTIATE_TEST_SUITE_P(
    Packets, EapTlsRefused,
    ::testing::Values(
        RefusedRow{"flags_0x21", {0x21}, "(EAPTLS) Recieved packet with incorrect flags!\n"},
        RefusedRow{"flags_0x10", {0x10, 1, 2}, "(EAPTLS) Recieved packet with incorrect flags!\n"},
        RefusedRow{"no_flags_byte", {}, "(EAPTLS) Recieved packet with incorrect flags!\n"},
        RefusedRow{"first_fragment_without_length",
                   {0x40, 22, 3, 1},
                   "(EAPTLS) Skipping packet because given length is zero\n"},
        RefusedRow{"last_fragment_without_length",
                   {0x00, 22, 3, 1},
                   "(EAPTLS) Skipping packet because given length is zero\n"},
        RefusedRow{"announced_length_zero",
                   withLength(0x80, 0, {22}),
                   "(EAPTLS) Skipping packet because given length is zero\n"},
        RefusedRow{"length_field_cut_short",
                   {0x80, 0, 0},
                   "(EAPTLS) Packet too short for its length field\n"},
        RefusedRow{"message_too_long",
                   withLength(0xC0, kEapTlsMaxMessage + 1, {22}),
                   "(EAPTLS) Message of 262145 bytes refused\n"},
        RefusedRow{"data_past_the_announced_length",
                   withLength(0x80, 3, {22, 3, 1, 0}),
                   "(EAPTLS) Fragment runs past the announced length of 3 bytes; dropped\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EapTlsReassembly, FragmentsAreAcknowledgedAndNeverOverrunTheAnnouncedLength) {
    Method m;
    m.start();
    Bytes out;
    ASSERT_EQ(m.decode(withLength(0xC0, 10, {1, 2, 3, 4}), out), 0);
    EXPECT_EQ(out, Bytes{0x00});
    EXPECT_TRUE(m.wrote("(EAPTLS) Saved packet fragment\n"));
    // Later fragments carry no length: the ten announced at first still count, and 4 + 3 = 7 bytes
    // are now held.
    ASSERT_EQ(m.decode(flagged(0x40, {5, 6, 7}), out), 0);
    EXPECT_EQ(out, Bytes{0x00});
    EXPECT_EQ(m.session.reassembly, (Bytes{1, 2, 3, 4, 5, 6, 7}));

    // Four more bytes would run past the ten announced: the message is dropped.
    EXPECT_EQ(m.decode(flagged(0x40, {8, 9, 10, 11}), out), -1);
    EXPECT_TRUE(m.session.reassembly.empty());
    EXPECT_EQ(m.session.announced_length, 0u);
}

TEST(EapTlsReassembly, ANewLengthMidMessageDropsItAndTheNextFirstFragmentStartsAfresh) {
    Method m;
    m.start();
    Bytes out;
    ASSERT_EQ(m.decode(withLength(0xC0, 10, {1, 2, 3, 4}), out), 0);
    // A length is accepted only when no message is being collected. The packet that brings the new
    // one is lost together with the four bytes held; it does not become the start of the next
    // message.
    EXPECT_EQ(m.decode(withLength(0xC0, 9999, {9, 9}), out), -1);
    EXPECT_TRUE(m.wrote("(EAPTLS) New message length while collecting a message; dropped\n"));
    EXPECT_TRUE(m.session.reassembly.empty());
    ASSERT_EQ(m.decode(withLength(0xC0, 10, {1, 2, 3, 4}), out), 0);
    EXPECT_EQ(m.session.reassembly, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(m.session.announced_length, 10u);
}

TEST(EapTlsStates, ACompleteMessageBeforeAnyStartIsAnUnknownState) {
    Method m;
    Bytes out;
    // Six bytes announced and six sent, so the framing passes the message on and the refusal comes
    // from the state, which is still Initialised.
    EXPECT_EQ(m.decode(withLength(0x80, 6, {21, 3, 1, 0, 2, 2}), out), -1);
    EXPECT_TRUE(m.wrote("(EAPTLS) Error...entered an unknown state!\n"));
    EXPECT_EQ(m.session.state, EapTlsState::Initialised);
    // One failure raises one box, however many lines were reported on the way.
    ASSERT_EQ(m.reporter.boxes.size(), 1u);
    EXPECT_EQ(m.reporter.boxes[0],
              (std::pair<std::string, std::string>{"eaptls_decode_packet",
                                                   "eaptls_build_next_packet fail"}));
    EXPECT_TRUE(m.session.reassembly.empty());
}

TEST(EapTlsStates, AServerAlertInHelloFailsWithTheBoxAndStaysInHello) {
    Method m;
    m.start();
    Bytes out;
    // A TLS alert record: type 21, version 3 1, length 2, then level 2 (fatal) and description 40
    // (handshake failure). It takes the same -1 and box as other failed messages but doesn't move
    // the state.
    EXPECT_EQ(m.decode(withLength(0x80, 7, {21, 3, 1, 0, 2, 2, 40}), out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.session.state, EapTlsState::Hello);
    EXPECT_EQ(m.reporter.boxes.size(), 1u);
}

// The client's final flight going out one fragment per acknowledgement.
struct FlightRow {
    const char* name;
    std::size_t total;
    // The first entry stands for the packet already sent with the flight; the test only takes its
    // size from it and checks the later ones.
    std::vector<std::pair<std::uint8_t, std::size_t>> packets; // flags, TLS data bytes
};

class EapTlsOutgoing : public ::testing::TestWithParam<FlightRow> {};

TEST_P(EapTlsOutgoing, OneFragmentPerAcknowledgement) {
    const FlightRow& row = GetParam();
    Method m;
    m.start();
    Bytes flight(row.total);
    // The values i * 7 modulo 256 repeat only every 256 bytes. As 1398 is not a multiple of 256,
    // resending the previous full fragment would not match.
    for (std::size_t i = 0; i < flight.size(); ++i)
        flight[i] = static_cast<std::uint8_t>(i * 7);
    // What the final flight's builder leaves: the first fragment sent.
    const std::size_t first = row.packets.front().second;
    // Set by hand in place of a handshake. Cursor and remaining must add up to the flight's size:
    // for 3000 bytes, 1398 sent and 1602 left.
    m.session.outgoing_flight = flight;
    m.session.outgoing_cursor = first;
    m.session.outgoing_remaining = row.total - first;

    std::size_t at = first;
    for (std::size_t i = 1; i < row.packets.size(); ++i) {
        const auto [flags, size] = row.packets[i];
        for (const Bytes& ack : {Bytes{0x00}, Bytes{0x80}}) {
            if (ack[0] == 0x80 && i % 2 == 0)
                continue; // both forms of acknowledgement, turn about
            Bytes out;
            ASSERT_EQ(m.decode(ack, out), 0);
            // The one extra byte is the flags byte; these later fragments carry no length field.
            ASSERT_EQ(out.size(), 1 + size) << "packet " << i;
            EXPECT_EQ(out[0], flags) << "packet " << i;
            EXPECT_EQ(Bytes(out.begin() + 1, out.end()),
                      Bytes(flight.begin() + static_cast<long>(at),
                            flight.begin() + static_cast<long>(at + size)));
            at += size;
            break;
        }
    }
    // Together the fragments must cover the flight exactly, with no byte skipped or repeated.
    EXPECT_EQ(at, row.total);
    EXPECT_EQ(m.session.outgoing_remaining, 0u);
    // An acknowledgement with nothing left is answered with an empty fragment.
    Bytes out;
    ASSERT_EQ(m.decode({0x00}, out), 0);
    EXPECT_EQ(out, Bytes{0x00});
}

// A fragment holds at most 1398 bytes of TLS data. 3000 splits into 1398, 1398 and 204, and 1399
// leaves a single byte over. 2796 is exactly twice 1398, so its second fragment is full and yet
// the last: the flags are 0x00, and no empty fragment is needed to end the flight.
INSTANTIATE_TEST_SUITE_P(
    Flights, EapTlsOutgoing,
    ::testing::Values(FlightRow{"bytes_3000", 3000, {{0xC0, 1398}, {0x40, 1398}, {0x00, 204}}},
                      FlightRow{"bytes_1399", 1399, {{0xC0, 1398}, {0x00, 1}}},
                      FlightRow{"bytes_2796", 2796, {{0xC0, 1398}, {0x00, 1398}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a whole handshake through the framing ----

void setPath(std::map<std::string, std::string>& items, const char* key,
             const std::filesystem::path& path) {
    // The lookup copies into a buffer of this size with its closing null, so a longer path would
    // be cut without notice. The assertion returns from this helper only; the calling test goes on
    // with the failure recorded and the item unchanged.
    ASSERT_LT(path.string().size(), kEapTlsSettingSize);
    items[key] = path.string();
}

// Sends a message to the method in packets of at most `size` TLS data bytes
// (0xC0, 0x40..., 0x00, or one 0x80); returns the response to the last one.
int sendInFragments(Method& m, const Bytes& message, std::size_t size, Bytes& out) {
    std::size_t at = 0;
    while (true) {
        // size must not be zero, or at would never advance. With 3000 bytes and a size of 1398 the
        // loop sends 1398, 1398 and 204 bytes.
        const std::size_t n = std::min(size, message.size() - at);
        const Bytes chunk(message.begin() + static_cast<long>(at),
                          message.begin() + static_cast<long>(at + n));
        const bool last = at + n == message.size();
        // 0x80 marks the packet that has the length, the first; 0x40 says that more follow. A
        // message that fits one packet is first and last at once and gets 0x80.
        const auto flags = static_cast<std::uint8_t>((at == 0 ? 0x80 : 0) | (last ? 0 : 0x40));
        // The length announced is that of the whole message, not of this chunk.
        const Bytes packet = at == 0 ? withLength(flags, static_cast<std::uint32_t>(message.size()),
                                                  chunk)
                                     : flagged(flags, chunk);
        at += n;
        const int result = m.decode(packet, out);
        // The last packet's result and response belong to the caller, since they depend on the
        // message. Earlier packets must be acknowledged with an empty fragment.
        if (last)
            return result;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, Bytes{0x00});
    }
}

// A client configured for the test's PKI, started, and the server's side of
// the handshake played from reference code.
struct Handshake {
    test::TempRoot dir;
    test::TestPki pki;
    Method m;
    Bytes serverRandom = Bytes(32);

    Handshake() {
        test::writeBytes(dir.path() / "client.der", test::der(pki.client.get()));
        // The key file is written with the same pass phrase the session was initialised with, so
        // the client can open it for its final flight.
        test::writeKey(dir.path() / "client.key", pki.clientKey.get(), kPass);
        test::writePemCerts(dir.path() / "root.pem", {pki.ca.get()});
        setPath(m.items, "Lab:cert", dir.path() / "client.der");
        setPath(m.items, "Lab:key", dir.path() / "client.key");
        setPath(m.items, "Lab:root", dir.path() / "root.pem");
        for (std::size_t i = 0; i < 32; ++i)
            serverRandom[i] = static_cast<std::uint8_t>(i * 3);
        // Comes last: Start copies the paths into the session, so items changed afterwards have no
        // effect until the next Start.
        m.start();
    }

    // The server's first flight (server hello, certificate, hello done).
    Bytes serverFlight() const {
        return test::record(
            22, test::serverFirstMessages(0x0004, serverRandom, test::der(pki.server.get())));
    }

    // The server's ChangeCipherSpec and protected Finished over the handshake
    // messages kept now (after the client's final flight).
    Bytes serverFinished(bool forged) const {
        // The master secret is read from the client's session, so this server never has to decrypt
        // the client's key exchange. It must therefore be called while the session still holds its
        // secrets.
        const Bytes master(m.session.master_secret.begin(), m.session.master_secret.end());
        const Bytes clientRandom(m.session.client_random.begin(), m.session.client_random.end());
        const test::ReferenceSuite& suite = test::kReferenceSuites[1];
        // Guards the index above: the server hello chose suite 0x0004, and keys made for another
        // entry would not fit it.
        EXPECT_EQ(suite.number, 0x0004);
        const auto serverKeys =
            test::referenceSideKeys(suite, master, clientRandom, serverRandom, false);
        // 14 00 00 0c is the handshake header: type 20 (Finished) and length 12. The PRF result
        // over the MD5 and SHA-1 of the messages supplies those 12 bytes.
        Bytes finished = cat(test::fromHex("1400000c"),
                             test::referencePrf(master, "server finished",
                                                test::md5sha1(m.session.handshake_messages), 12));
        if (forged)
            finished[6] ^= 1;
        // The ChangeCipherSpec record goes first and in the clear; the client turns on its read
        // cipher there and needs it for the record that follows.
        return cat(test::record(20, {1}),
                   test::record(22, test::referenceProtect(suite, serverKeys, finished)));
    }

    // Through the first flight to the final flight, and the genuine Finished.
    void complete() {
        Bytes out;
        ASSERT_EQ(sendInFragments(m, serverFlight(), 1398, out), 0);
        // serverFinished may only run after the line above has succeeded, because the client's
        // final flight adds to the messages it hashes.
        ASSERT_EQ(sendInFragments(m, serverFinished(false), 1398, out), 0);
        ASSERT_TRUE(eaptls_handshake_complete(m.session));
    }
};

class EapTlsWholeHandshake : public ::testing::TestWithParam<bool> {};

TEST_P(EapTlsWholeHandshake, ServerFlightInThreePacketsThenTheServerFinished) {
    const bool forged = GetParam();
    Handshake h;
    Method& m = h.m;
    const Bytes flight = h.serverFlight();
    Bytes out;
    // A third of the size plus one gives three packets: 1000 bytes would go as 334, 334 and 332.
    // The client answers the last one with its final flight.
    ASSERT_EQ(sendInFragments(m, flight, flight.size() / 3 + 1, out), 0);
    EXPECT_EQ(m.session.state, EapTlsState::Finished);
    ASSERT_FALSE(out.empty());
    // The final flight fits one packet here, so it has the length flag alone, and the TLS data
    // starts after 1 + 4 bytes.
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(Bytes(out.begin() + 5, out.end()), m.session.outgoing_flight);
    // Reaching the Finished state is not completion: that also takes a server Finished that
    // verifies.
    EXPECT_FALSE(eaptls_handshake_complete(m.session));

    const int result = sendInFragments(m, h.serverFinished(forged), 1398, out);
    if (forged) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(eaptls_handshake_complete(m.session));
        EXPECT_TRUE(m.wrote("(EAPTLS) Server Finished did not verify\n"));
        EXPECT_EQ(m.reporter.boxes.size(), 1u);
    } else {
        EXPECT_EQ(result, 0);
        // Success leaves the client nothing more to send, so its answer is an empty fragment.
        EXPECT_EQ(out, Bytes{0x00});
        EXPECT_TRUE(eaptls_handshake_complete(m.session));
        EXPECT_TRUE(m.reporter.boxes.empty());
    }
    // The next Start forgets the completed handshake.
    m.start();
    EXPECT_FALSE(eaptls_handshake_complete(m.session));
}

INSTANTIATE_TEST_SUITE_P(ServerFinished, EapTlsWholeHandshake, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "forged" : "genuine"; });

TEST(EapTlsWholeHandshake, AnUntrustedServerGetsNoFinalFlight) {
    test::TempRoot dir;
    test::TestPki pki;
    test::TestPki other;
    // The trusted root comes from a different PKI than the server's certificate, so the chain
    // can't be verified.
    test::writePemCerts(dir.path() / "root.pem", {other.ca.get()});
    Method m;
    setPath(m.items, "Lab:root", dir.path() / "root.pem");
    m.start();
    Bytes serverRandom(32, 7);
    const Bytes flight = test::record(
        22, test::serverFirstMessages(0x0004, serverRandom, test::der(pki.server.get())));
    Bytes out;
    EXPECT_EQ(sendInFragments(m, flight, 1398, out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.session.state, EapTlsState::Hello);
    // A refused server leaves no flight behind that a later acknowledgement could send out.
    EXPECT_TRUE(m.session.outgoing_flight.empty());
}

// The server retransmits a flight the client refused: each failed flight is
// undone, so the handshake messages never grow past the client hello, and the
// flight that finally verifies leads to a handshake the server can finish.
TEST(EapTlsWholeHandshake, AFailedFlightIsUndoneHoweverOftenItComes) {
    Handshake h;
    Method& m = h.m;
    test::TestPki other;
    test::writePemCerts(h.dir.path() / "untrusted.pem", {other.ca.get()});
    setPath(m.items, "Lab:root", h.dir.path() / "untrusted.pem");
    // Handshake has already started with the good root, so a second Start is needed for the
    // session to take up the untrusted path.
    m.start();
    // The baseline for the loop: it holds only the 65-byte client hello, and each refused flight
    // must bring the messages back to exactly this.
    const Bytes clientHello = m.session.handshake_messages;
    ASSERT_EQ(clientHello.size(), 65u);
    Bytes out;
    for (int retransmission = 0; retransmission < 5; ++retransmission) {
        EXPECT_EQ(sendInFragments(m, h.serverFlight(), 1398, out), -1);
        EXPECT_EQ(m.session.handshake_messages, clientHello) << "retransmission " << retransmission;
        // The server's certificate is undone along with the messages, so the next attempt doesn't
        // find one from a refused flight.
        EXPECT_TRUE(m.session.server_cert.empty());
        EXPECT_EQ(m.session.state, EapTlsState::Hello);
    }
    // The trusted root is back; the same handshake goes on.
    std::snprintf(m.session.root_cert_path, kEapTlsSettingSize, "%s",
                  (h.dir.path() / "root.pem").c_str());
    ASSERT_EQ(sendInFragments(m, h.serverFlight(), 1398, out), 0);
    ASSERT_EQ(sendInFragments(m, h.serverFinished(false), 1398, out), 0);
    EXPECT_TRUE(eaptls_handshake_complete(m.session));
}

// A last message whose Finished fails takes back what it added: handshake
// records before its ChangeCipherSpec, and the flipped read cipher. The
// genuine Finished that follows still verifies.
TEST(EapTlsWholeHandshake, AFailedServerFinishedIsUndone) {
    Handshake h;
    Method& m = h.m;
    Bytes out;
    ASSERT_EQ(sendInFragments(m, h.serverFlight(), 1398, out), 0);
    // Computed over the messages as they are now. The same bytes can verify later only if the
    // failed attempt leaves those messages unchanged.
    const Bytes genuine = h.serverFinished(false);
    const Bytes messages = m.session.handshake_messages;
    // The extra record holds a four-byte handshake message, type 14 with zero length. It joins the
    // hashed messages before the Finished is checked, so even a genuine Finished no longer
    // matches.
    const Bytes spoiled = cat(test::record(22, {14, 0, 0, 0}), genuine);
    EXPECT_EQ(sendInFragments(m, spoiled, 1398, out), -1);
    EXPECT_EQ(m.session.handshake_messages, messages);
    // The ChangeCipherSpec in the failed message had switched the read cipher on. Left on, it
    // would make the client try to decrypt the genuine message's ChangeCipherSpec, which arrives
    // in the clear.
    EXPECT_EQ(m.session.read_cipher, 0);
    EXPECT_FALSE(eaptls_handshake_complete(m.session));
    ASSERT_EQ(sendInFragments(m, genuine, 1398, out), 0);
    EXPECT_TRUE(eaptls_handshake_complete(m.session));
}

// An EAPOL-Start or an Identity request begins a new authentication: the
// completed handshake no longer counts, its secrets are wiped, and a late
// message of it finds no handshake to belong to.
TEST(EapTlsNewAuthentication, ForgetsTheCompletedHandshake) {
    Handshake h;
    Method& m = h.m;
    h.complete();
    // Built before the secrets are wiped, since serverFinished reads the master secret from the
    // session.
    const Bytes lateFinished = h.serverFinished(false);
    // Makes sure there is something to wipe; otherwise the checks after the call would pass on
    // fields that were never filled.
    ASSERT_NE(m.session.master_secret, decltype(m.session.master_secret){});
    ASSERT_FALSE(m.session.key_block.empty());

    // Drops the lines of the handshake so that the exact comparison below sees only what this call
    // reports.
    m.reporter.lines.clear();
    eaptls_new_authentication(m.session);
    EXPECT_FALSE(eaptls_handshake_complete(m.session));
    EXPECT_FALSE(m.session.handshake_complete);
    EXPECT_EQ(m.session.state, EapTlsState::Initialised);
    EXPECT_EQ(m.reporter.allLines(), "(EAPTLS) Changed state to 0\n");
    // Each secret is compared with a value-initialised object of its own type, which means every
    // byte must have been set to zero.
    EXPECT_EQ(m.session.pre_master_secret, decltype(m.session.pre_master_secret){});
    EXPECT_EQ(m.session.master_secret, decltype(m.session.master_secret){});
    EXPECT_EQ(m.session.keying_material, decltype(m.session.keying_material){});
    EXPECT_TRUE(m.session.key_block.empty());
    EXPECT_TRUE(m.session.handshake_messages.empty());
    EXPECT_STREQ(m.session.root_cert_path, (h.dir.path() / "root.pem").c_str())
        << "the settings stay";

    Bytes out;
    // The framing still accepts the message, as its length and data agree. It is the Initialised
    // state that turns it down, as with a message before any Start.
    EXPECT_EQ(sendInFragments(m, lateFinished, 1398, out), -1);
    EXPECT_TRUE(m.wrote("(EAPTLS) Error...entered an unknown state!\n"));
    EXPECT_FALSE(eaptls_handshake_complete(m.session));

    // Twice in a row changes nothing more and says nothing.
    m.reporter.lines.clear();
    eaptls_new_authentication(m.session);
    // The state is already Initialised, so there is no change to report.
    EXPECT_TRUE(m.reporter.lines.empty());
    // The next Start begins the next handshake as usual.
    EXPECT_EQ(m.start().size(), 75u);
    EXPECT_EQ(m.session.state, EapTlsState::Hello);
}

} // namespace
} // namespace orv
