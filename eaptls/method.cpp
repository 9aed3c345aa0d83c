/*
 * Runs the client side of an EAP-TLS handshake, one request at a time. eaptls_decode picks a path
 * from the flags byte: a Start resets the session, a fragment is stored and acknowledged, a last
 * fragment completes the message, and a lone flags byte asks for more of the client's flight. A
 * complete message goes to eaptls_build_next_packet, which acts by session.state, moving from Init
 * through Hello to Finished. All progress lives in the session, so requests must be decoded in the
 * order they arrive. A server flight that fails its checks is rolled back through FlightMark.
 */
#include "eaptls/method.h"

#include "eaptls/eapcrypt.h"
#include "eaptls/report.h"
#include "eaptls/tls_crypto.h"
#include "eaptls/tls_handshake.h"
#include "eaptls/tls_records.h"
#include "platform/foundation/byte_io.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace orv {

namespace {

void changeState(eaptls_session& session, EapTlsState state) {
    // Indexed by the numeric value of the state, so the array must keep the order and length of
    // EapTlsState.
    static constexpr const char* kNames[] = {"0", "INIT", "Hello", "FINISHED"};
    session.state = state;
    eaptls_write("(EAPTLS) Changed state to %s\n", kNames[static_cast<int>(state)]);
}

// Drops the message being collected, as after its last fragment.
void dropMessage(eaptls_session& session) {
    // Both fields go together: collectFragment takes either one being set as a message in progress
    // and would refuse the next first fragment.
    eaptls_release(session.reassembly);
    session.announced_length = 0;
}

// Adds one fragment of a server message to the reassembly buffer. The first
// fragment announces the message's length (flag L); the buffer never grows
// past it. 0, or -1 when the fragment is skipped or refused.
int collectFragment(eaptls_session& session, std::span<const std::uint8_t> typeData) {
    ByteReader reader(typeData);
    const std::uint8_t flags = reader.u8();
    std::uint32_t length = 0;
    if (flags & kEapTlsFlagLength) {
        length = reader.u32be();
        if (reader.failed()) {
            eaptls_write("(EAPTLS) Packet too short for its length field\n");
            return -1;
        }
        if (!session.reassembly.empty() || session.announced_length != 0) {
            // A message restarted mid-way (a retransmitted first fragment):
            // refused, and the next first fragment starts afresh.
            eaptls_write("(EAPTLS) New message length while collecting a message; dropped\n");
            dropMessage(session);
            return -1;
        }
        // Checked before anything is stored or reserved, so a length taken from the packet cannot
        // claim more memory than the limit.
        if (length > kEapTlsMaxMessage) {
            eaptls_write("(EAPTLS) Message of %u bytes refused\n", length);
            return -1;
        }
        session.announced_length = length;
        if (length != 0)
            session.reassembly.reserve(length);
    }
    const auto data = reader.rest();
    // Also catches a fragment that no first fragment came before, including the rest of a message
    // refused for its size, since the announced length is still 0 then.
    if (session.announced_length == 0) {
        eaptls_write("(EAPTLS) Skipping packet because given length is zero\n");
        return -1;
    }
    // The subtraction cannot wrap, because the buffer never exceeds the announced length. With
    // 3000 announced and 1400 held, up to 1600 bytes are accepted and 1601 drop the whole message.
    if (data.size() > session.announced_length - session.reassembly.size()) {
        eaptls_write("(EAPTLS) Fragment runs past the announced length of %u bytes; dropped\n",
                     session.announced_length);
        dropMessage(session);
        return -1;
    }
    session.reassembly.insert(session.reassembly.end(), data.begin(), data.end());
    return 0;
}

// The next fragment of the client's final flight, for an acknowledgement.
int sendNextFragment(eaptls_session& session, Bytes& out) {
    // Bounded by the bytes left in the flight, so the copy below stays inside it. With nothing
    // left, the answer is a single zero byte, the same as an acknowledgement.
    const std::size_t remaining =
        std::min(session.outgoing_remaining, session.outgoing_flight.size() - session.outgoing_cursor);
    const std::size_t chunk = std::min(remaining, kEapTlsMaxFragment);
    // The More flag is set only when data remains after this chunk. If the limit were 1000, 2500
    // bytes would go out as 1000 and 1000 with the flag and 500 without; exactly 1000 would go out
    // at once, without it.
    out = {remaining > kEapTlsMaxFragment ? kEapTlsFlagMore : std::uint8_t{0}};
    const auto from = session.outgoing_flight.begin() + static_cast<long>(session.outgoing_cursor);
    out.insert(out.end(), from, from + static_cast<long>(chunk));
    session.outgoing_cursor += chunk;
    session.outgoing_remaining = remaining - chunk;
    return 0;
}

int onStart(eaptls_session& session, const EapTlsConfigLookup& lookup, Bytes& out) {
    eaptls_write("(EAPTLS) Recieved eap-tls start packet\n");
    if (eaptls_reset_session(session, lookup) != 0)
        return -1;
    // The state must be Init before the next call, which chooses its step by it. When the reset
    // fails, the state stays as it was and nothing is sent.
    changeState(session, EapTlsState::Init);
    return eaptls_build_next_packet(session, out);
}

int onLastFragment(eaptls_session& session, std::span<const std::uint8_t> typeData, Bytes& out) {
    if (collectFragment(session, typeData) != 0)
        return -1;
    const int result = eaptls_build_next_packet(session, out);
    if (result != 0)
        eaptls_message_box("eaptls_decode_packet", "eaptls_build_next_packet fail");
    // Dropped only after the step, which still reads the message from this buffer, and on failure
    // too, so that a repeated flight starts from an empty one.
    dropMessage(session);
    return result;
}

// A fragment that was refused gets no acknowledgement: -1 means nothing is sent.
int onFragment(eaptls_session& session, std::span<const std::uint8_t> typeData, Bytes& out) {
    if (collectFragment(session, typeData) != 0)
        return -1;
    eaptls_write("(EAPTLS) Saved packet fragment\n");
    eaptls_build_ack(out);
    return 0;
}

// What a server flight may change in the session before it is known to be
// good. A failed flight is undone, so that its handshake messages never pile
// up across the server's retransmissions.
class FlightMark {
public:
    // Remembers only the size of the handshake messages, not their bytes, so code that runs
    // between the mark and undo may append to them but must not change what was there.
    explicit FlightMark(const eaptls_session& session)
        : m_messages(session.handshake_messages.size()), m_readCipher(session.read_cipher) {}

    void undo(eaptls_session& session) const {
        Bytes& messages = session.handshake_messages;
        if (messages.size() > m_messages) {
            // Wiped before the resize, which would leave the bytes in memory. With 200 bytes at
            // the mark and 3200 now, bytes 200 to 3199 are cleared and cut off.
            OPENSSL_cleanse(messages.data() + m_messages, messages.size() - m_messages);
            messages.resize(m_messages);
        }
        session.read_cipher = m_readCipher;
    }

private:
    std::size_t m_messages;
    std::uint8_t m_readCipher;
};

const char* trustedDirectory(const eaptls_session& session) {
    // An empty setting becomes null, with which eapcrypt_verify_cert uses the root file alone.
    return session.trusted_cert_dir.empty() ? nullptr : session.trusted_cert_dir.c_str();
}

// Hello: the server's first flight is complete.
int onServerHello(eaptls_session& session, Bytes& out) {
    const FlightMark mark(session);
    // The certificate is checked before any reply is built, and only if the records parsed. On
    // failure the state stays Hello, so the server's flight can be collected and tried again.
    if (eaptls_parse_records(session) != 0 ||
        eapcrypt_verify_cert(session.server_cert.data(), session.server_cert.size(),
                             session.root_cert_path, trustedDirectory(session)) != 0) {
        mark.undo(session);
        eaptls_release(session.server_cert);
        return -1;
    }
    const int built = eaptls_build_client_final(session, out);
    if (built != 0)
        mark.undo(session);
    changeState(session, EapTlsState::Finished);
    return built;
}

// FINISHED: the server's ChangeCipherSpec and Finished are complete. The
// Finished proves the server holds the master secret; without that check the
// server would be unauthenticated at the end of the handshake.
int onServerFinished(eaptls_session& session, Bytes& out) {
    // Points into the reassembly buffer without copying, so it is valid only until onLastFragment
    // drops the message.
    const std::span<const std::uint8_t> message(
        session.reassembly.data(),
        std::min<std::size_t>(session.announced_length, session.reassembly.size()));
    const FlightMark mark(session);
    if (eaptls_parse_records(session) != 0 || eaptls_check_server_finished(session, message) != 0) {
        mark.undo(session);
        return -1;
    }
    // Set only after both the records and the Finished have passed; reaching the Finished state
    // alone does not make eaptls_handshake_complete true.
    session.handshake_complete = true;
    eaptls_build_ack(out);
    return 0;
}

} // namespace

void eaptls_init_session(eaptls_session& session, const char* configPath,
                         const char* networkName, const char* passPhrase) {
    session.config_path = configPath;
    session.network_name = networkName;
    changeState(session, EapTlsState::Initialised);
    eaptls_write("Initilizae EAP-TLS protocol...\n");
    // The old pass phrase is wiped first, since assigning a new one may free its storage or leave
    // part of it behind.
    if (!session.pass_phrase.empty())
        OPENSSL_cleanse(session.pass_phrase.data(), session.pass_phrase.size());
    session.pass_phrase = passPhrase ? passPhrase : "";
}

void eaptls_build_ack(Bytes& out) {
    out = {0x00};
}

int eaptls_reset_session(eaptls_session& session, const EapTlsConfigLookup& lookup) {
    if (eaptls_load_file_settings(session, lookup) != 0)
        return -1;
    // Comes after the settings have loaded, so a failed load leaves the last handshake in place.
    session.clearHandshake();
    return eaptls_make_randoms(session);
}

int eaptls_build_next_packet(eaptls_session& session, Bytes& out) {
    out.clear();
    switch (session.state) {
    case EapTlsState::Init:
        // The state moves on only once the hello is built; after a failure it is still Init.
        if (eaptls_build_client_hello(session, out) != 0)
            return -1;
        changeState(session, EapTlsState::Hello);
        return 0;
    case EapTlsState::Hello:
        return onServerHello(session, out);
    case EapTlsState::Finished:
        return onServerFinished(session, out);
    // No Start has been accepted yet, so there is no handshake for a message to belong to.
    case EapTlsState::Initialised:
        break;
    }
    eaptls_write("(EAPTLS) Error...entered an unknown state!\n");
    return -1;
}

int eaptls_decode(eaptls_session& session, const EapTlsConfigLookup& lookup,
                  std::span<const std::uint8_t> typeData, Bytes& out) {
    out.clear();
    ByteReader reader(typeData);
    const std::uint8_t flags = reader.u8();
    if (reader.failed()) {
        eaptls_write("(EAPTLS) Recieved packet with incorrect flags!\n");
        return -1;
    }
    // The whole byte must match one of the cases: a Start flag combined with another flag, or any
    // unknown bit, ends in the default and gets no answer.
    switch (flags) {
    case kEapTlsFlagStart:
        return onStart(session, lookup, out);
    case 0x00:
    case kEapTlsFlagLength:
        // Nothing follows the flags, so this is the server's acknowledgement and not a message of
        // its own.
        if (typeData.size() == 1)
            return sendNextFragment(session, out);
        return onLastFragment(session, typeData, out);
    case kEapTlsFlagMore:
    case kEapTlsFlagLength | kEapTlsFlagMore:
        return onFragment(session, typeData, out);
    default:
        eaptls_write("(EAPTLS) Recieved packet with incorrect flags!\n");
        return -1;
    }
}

bool eaptls_handshake_complete(const eaptls_session& session) {
    // The state is tested too, so a new Start or a new authentication, both of which leave
    // Finished, ends the earlier result.
    return session.state == EapTlsState::Finished && session.handshake_complete;
}

void eaptls_new_authentication(eaptls_session& session) {
    session.clearHandshake();
    // The test only spares a repeated trace line when the session is already in this state; the
    // handshake is cleared either way.
    if (session.state != EapTlsState::Initialised)
        changeState(session, EapTlsState::Initialised);
}

} // namespace orv
