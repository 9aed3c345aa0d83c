// An IEEE 802.1X authenticator that speaks EAP-TLS, for tests of the
// supplicant's own TLS client: one Ethernet interface, one station, and
// GnuTLS as the TLS server behind the EAP-TLS framing. Run it in the peer's
// network namespace of a veth pair. It writes plain log lines; the launcher
// in tests/support waits for READY, SUITE, SUCCESS and FAILURE.
//
// SIGUSR1 makes it begin a new authentication of the station (an Identity
// request), as an authenticator re-authenticating does. With
// --success-without-handshake it answers the identity of such a
// re-authentication, once one handshake has succeeded, with an immediate EAP
// Success and no TLS at all (a rogue or broken authenticator; the station
// must not take that Success). An EAPOL-Start still gets a whole handshake.
//
//   eaptls_authenticator --interface IF --cert PEM --key PEM --ca PEM
//                        [--priority STRING] [--fragment N] [--station MAC] [--once]
//                        [--success-without-handshake]
#include "tests/peers/gnutls_memory_transport.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using orv::test::GnutlsMemoryTransport;

constexpr std::uint16_t kEtherTypePae = 0x888E;
// Bridges do not forward this link-local group address, so a station can write to it before it
// knows the authenticator's own address.
constexpr Mac kPaeGroup = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
// Destination 6, source 6 and EtherType 2 octets; the EAPOL header starts right behind them.
constexpr std::size_t kEthernetHeader = 14;

constexpr std::uint8_t kEapolVersion = 1;
constexpr std::uint8_t kEapolPacket = 0;
constexpr std::uint8_t kEapolStart = 1;

constexpr std::uint8_t kEapRequest = 1;
constexpr std::uint8_t kEapResponse = 2;
constexpr std::uint8_t kEapSuccess = 3;
constexpr std::uint8_t kEapFailure = 4;
constexpr std::uint8_t kTypeIdentity = 1;
constexpr std::uint8_t kTypeTls = 13;

// The flags combine: of a flight cut in three, the first fragment has 0xC0, the second 0x40 and
// the last 0x00. A flight that fits one fragment has 0x80.
constexpr std::uint8_t kFlagLength = 0x80;
constexpr std::uint8_t kFlagMore = 0x40;
constexpr std::uint8_t kFlagStart = 0x20;

// No TLS flight of this handshake comes near it; anything larger is refused.
constexpr std::size_t kMaxTlsMessage = 64 * 1024;
// Counted from the latest sending of a request, the first or a repeated one.
constexpr auto kRetransmitAfter = std::chrono::seconds(3);
constexpr int kRetransmits = 4;

// NONE starts from an empty list, so a handshake can agree on nothing but TLS 1.0 with RSA key
// exchange, RC4-128 and MD5, unless --priority replaces the string.
constexpr const char* kDefaultPriority =
    "NONE:+VERS-TLS1.0:+RSA:+ARCFOUR-128:+MD5:+COMP-NULL:+SIGN-ALL:+CTYPE-X509";

// Written by the signal handlers and read by the loop in main, hence volatile sig_atomic_t, a type
// a handler may store to.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reauthenticate = 0;

// Flushes after each line, because stdout into a pipe is fully buffered and a reader waiting for
// READY or SUCCESS would otherwise not see it in time.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string macText(const Mac& mac) {
    // Six pairs of digits and five colons make 17 characters, plus the terminating null.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// Needs the full 17-character form with leading zeros: "2:0:0:0:0:1" is refused for its length,
// and a letter outside a-f leaves fewer than six conversions.
std::optional<Mac> parseMac(const std::string& text) {
    Mac mac{};
    unsigned parts[6];
    if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &parts[0],
                                         &parts[1], &parts[2], &parts[3], &parts[4],
                                         &parts[5]) != 6)
        return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(parts[i]);
    return mac;
}

// ---- Big-endian fields (EAPOL, EAP and EAP-TLS lengths) ----

void putBe16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putBe32(Bytes& out, std::uint32_t value) {
    // The highest octet goes first: 3000, which is 0x00000BB8, is written as 00 00 0B B8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller has to make sure that at + 1 lies inside the span; the index operator does not check
// it. The same holds for be32 and at + 3.
std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The octets are widened before the shift, since 0x80 or more moved up by 24 bits does not fit
    // a signed int.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// ---- Building frames ----

Bytes eapPacket(std::uint8_t code, std::uint8_t id, std::span<const std::uint8_t> typeAndData) {
    Bytes packet{code, id};
    // The EAP length counts its own four header octets. An Identity request with its one type
    // octet gets 5; a Success or Failure, which has no type, gets 4.
    putBe16(packet, static_cast<std::uint16_t>(4 + typeAndData.size()));
    packet.insert(packet.end(), typeAndData.begin(), typeAndData.end());
    return packet;
}

// Wraps an EAP packet in the Ethernet and EAPOL headers. The EAPOL length leaves out its own
// header, unlike the EAP one: an Identity request has 5 in both fields, and the whole frame is 14
// + 4 + 5 = 23 octets, with no padding added here.
Bytes eapolFrame(const Mac& destination, const Mac& source, std::span<const std::uint8_t> eap) {
    Bytes frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    putBe16(frame, kEtherTypePae);
    frame.push_back(kEapolVersion);
    frame.push_back(kEapolPacket);
    putBe16(frame, static_cast<std::uint16_t>(eap.size()));
    frame.insert(frame.end(), eap.begin(), eap.end());
    return frame;
}

// ---- Parsing frames; every length is checked against what arrived ----

struct EapolFrame {
    Mac source{};
    std::uint8_t type = 0;
    // A view into the received frame, not a copy; the frame's buffer has to outlive it. The spans
    // of EapResponse and TlsFragment point into the same buffer.
    std::span<const std::uint8_t> body;
};

// Wants at least 18 octets, 14 of Ethernet and 4 of EAPOL header, before it reads a field. The
// protocol version is not compared, so stations that announce another one are heard too.
std::optional<EapolFrame> parseEapol(std::span<const std::uint8_t> frame) {
    if (frame.size() < kEthernetHeader + 4 || be16(frame, 12) != kEtherTypePae)
        return std::nullopt;
    EapolFrame eapol;
    std::copy(frame.begin() + 6, frame.begin() + 12, eapol.source.begin());
    eapol.type = frame[kEthernetHeader + 1];
    const std::size_t length = be16(frame, kEthernetHeader + 2);
    // Short frames are padded on the wire, so the body may be shorter than the frame.
    if (length > frame.size() - kEthernetHeader - 4)
        return std::nullopt;
    // Cutting to the announced length drops the padding: in a 60-octet frame with length 10, the
    // body is octets 18 to 27.
    eapol.body = frame.subspan(kEthernetHeader + 4, length);
    return eapol;
}

struct EapResponse {
    std::uint8_t id = 0;
    std::uint8_t type = 0;
    std::span<const std::uint8_t> typeData;
};

// Accepts a response with at least a type octet. For the identity "alice" the length is 4 + 1 + 5
// = 10, and typeData becomes the five octets of the name. What follows the announced length is
// ignored; a length beyond the body refuses the packet.
std::optional<EapResponse> parseEapResponse(std::span<const std::uint8_t> eap) {
    if (eap.size() < 5 || eap[0] != kEapResponse)
        return std::nullopt;
    const std::size_t length = be16(eap, 2);
    if (length < 5 || length > eap.size())
        return std::nullopt;
    return EapResponse{eap[1], eap[4], eap.subspan(5, length - 5)};
}

struct TlsFragment {
    std::uint8_t flags = 0;
    // Set when the fragment carries the length field, so an announced 0 stays distinct from no
    // announcement.
    std::optional<std::uint32_t> total;
    std::span<const std::uint8_t> data;
};

// The flags octet decides where the data starts: at 1 normally, at 5 when the length bit says four
// octets of total length come first. Empty data is valid here; onClientFragment judges the
// finished message.
std::optional<TlsFragment> parseTlsFragment(std::span<const std::uint8_t> typeData) {
    if (typeData.empty())
        return std::nullopt;
    TlsFragment fragment;
    fragment.flags = typeData[0];
    std::size_t at = 1;
    if (fragment.flags & kFlagLength) {
        if (typeData.size() < 5)
            return std::nullopt;
        fragment.total = be32(typeData, 1);
        at = 5;
    }
    fragment.data = typeData.subspan(at);
    return fragment;
}

// The client's acknowledgement of a fragment: flags 0, no data.
bool isAcknowledgement(std::span<const std::uint8_t> typeData) {
    return typeData.size() == 1 && typeData[0] == 0;
}

// ---- The client's TLS message, put together from its fragments ----

class Reassembly {
public:
    // False, with the reason in why, when the fragment breaks the bounds.
    bool add(const TlsFragment& fragment, std::string& why) {
        if (fragment.total) {
            // Some clients repeat the length in every fragment; it must not change.
            if (m_total && *m_total != *fragment.total) {
                why = "announced length changed between fragments";
                return false;
            }
            if (*fragment.total > kMaxTlsMessage) {
                why = "announced length " + std::to_string(*fragment.total) + " too large";
                return false;
            }
            m_total = fragment.total;
        }
        // Without an announced length the general bound applies, so a client that keeps setting
        // the more flag cannot grow the buffer without end.
        const std::size_t limit = m_total ? *m_total : kMaxTlsMessage;
        // The first test guards the subtraction in the second. If 100 octets came unannounced and
        // a later fragment announces 50, limit - m_data.size() would wrap around to a huge value.
        // An exact fit passes: 60 held, 40 new, limit 100.
        if (m_data.size() > limit || fragment.data.size() > limit - m_data.size()) {
            why = "fragment past the announced length";
            return false;
        }
        m_data.insert(m_data.end(), fragment.data.begin(), fragment.data.end());
        // A fragment without the more flag ends the message, and then an announced length must be
        // met exactly. Ending early is an error, not a reason to wait for more.
        m_complete = !(fragment.flags & kFlagMore);
        if (m_complete && m_total && m_data.size() != *m_total) {
            why = "message shorter than its announced length";
            return false;
        }
        return true;
    }
    bool complete() const { return m_complete; }
    // Moves the message out and resets the length and the completion too, so the next message
    // starts afresh. Without the reset, its different length would be refused as a change.
    Bytes take() {
        Bytes data = std::move(m_data);
        *this = Reassembly{};
        return data;
    }

private:
    Bytes m_data;
    std::optional<std::uint32_t> m_total;
    bool m_complete = false;
};

// ---- The server's flight, handed out a fragment at a time ----

class OutgoingFlight {
public:
    // An empty flight counts as finished at once, since 0 == 0. The authenticator relies on this
    // when it has sent no TLS data yet.
    OutgoingFlight() = default;
    explicit OutgoingFlight(Bytes data) : m_data(std::move(data)) {}

    bool finished() const { return m_sent == m_data.size(); }
    // EAP-TLS type-data of the next fragment: the first carries the total
    // length, every one but the last says more follow.
    Bytes nextFragment(std::size_t fragmentSize) {
        // With 3000 octets and a fragment size of 1398, three calls give 1398 octets with flags
        // 0xC0 and the total 3000, 1398 with 0x40, and 204 with 0x00. The size must be at least 1,
        // or m_sent would not advance; parseOptions sees to that. Callers ask finished() first.
        const bool first = m_sent == 0;
        const std::size_t size = std::min(fragmentSize, m_data.size() - m_sent);
        const bool more = m_sent + size < m_data.size();
        Bytes typeData{kTypeTls, static_cast<std::uint8_t>((first ? kFlagLength : 0) |
                                                           (more ? kFlagMore : 0))};
        if (first)
            putBe32(typeData, static_cast<std::uint32_t>(m_data.size()));
        typeData.insert(typeData.end(), m_data.begin() + static_cast<std::ptrdiff_t>(m_sent),
                        m_data.begin() + static_cast<std::ptrdiff_t>(m_sent + size));
        // Moves on when the fragment is built, not when it is acknowledged. A lost fragment is
        // repeated from the authenticator's stored frame, not from here.
        m_sent += size;
        return typeData;
    }

private:
    Bytes m_data;
    std::size_t m_sent = 0;
};

// ---- GnuTLS ----

struct Options {
    std::string interface;
    std::optional<Mac> station;
    std::string cert, key, ca;
    std::string priority = kDefaultPriority;
    // Counts TLS octets alone; the EAP-TLS flags and length, and the headers around them, come on
    // top.
    std::size_t fragment = 1398;
    bool once = false;
    bool successWithoutHandshake = false;
};

// Owns the server's certificate, key and trusted CA for all sessions. GnuTLS sessions refer to the
// handle without copying it, so this object has to outlive every TlsServer made from it.
class Credentials {
public:
    static std::unique_ptr<Credentials> load(const Options& options, std::string& why) {
        // Held by the unique_ptr from the start, so the early returns below free the GnuTLS handle
        // through the destructor. make_unique cannot reach the private constructor.
        auto credentials = std::unique_ptr<Credentials>(new Credentials);
        gnutls_certificate_allocate_credentials(&credentials->m_handle);
        int result = gnutls_certificate_set_x509_key_file(
            credentials->m_handle, options.cert.c_str(), options.key.c_str(), GNUTLS_X509_FMT_PEM);
        if (result < 0) {
            why = "cannot load " + options.cert + " / " + options.key + ": " +
                  gnutls_strerror(result);
            return nullptr;
        }
        result = gnutls_certificate_set_x509_trust_file(credentials->m_handle, options.ca.c_str(),
                                                        GNUTLS_X509_FMT_PEM);
        // This call returns the number of certificates it read, so 0 is a failure as well: with no
        // CA, no client chain could be verified.
        if (result <= 0) {
            why = "no CA certificate in " + options.ca;
            return nullptr;
        }
        // The adapter's certificates are of its time: 1024-bit RSA keys, and
        // perhaps SHA-1 signatures.
        gnutls_certificate_set_verify_flags(
            credentials->m_handle,
            GNUTLS_VERIFY_ALLOW_SIGN_WITH_SHA1 | GNUTLS_PROFILE_TO_VFLAGS(GNUTLS_PROFILE_LOW));
        return credentials;
    }
    ~Credentials() { gnutls_certificate_free_credentials(m_handle); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    gnutls_certificate_credentials_t handle() const { return m_handle; }

private:
    Credentials() = default;
    gnutls_certificate_credentials_t m_handle = nullptr;
};

// A GnuTLS server session whose records go through memory: what the client
// sent is fed in, what the server writes is taken out as its next flight.
class TlsServer {
public:
    enum class Step { NeedMore, Done, Failed };

    static std::unique_ptr<TlsServer> create(const Credentials& credentials,
                                             const std::string& priority, std::string& why) {
        auto server = std::unique_ptr<TlsServer>(new TlsServer);
        // GNUTLS_NONBLOCK lets gnutls_handshake return GNUTLS_E_AGAIN when the fed bytes run out,
        // which handshake() reports as NeedMore.
        gnutls_init(&server->m_session, GNUTLS_SERVER | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        const char* error = nullptr;
        // On a bad string, error points at the place where parsing stopped, so the message shows
        // the part not understood.
        if (gnutls_priority_set_direct(server->m_session, priority.c_str(), &error) < 0) {
            why = std::string("priority not accepted at: ") + (error ? error : priority.c_str());
            return nullptr;
        }
        gnutls_credentials_set(server->m_session, GNUTLS_CRD_CERTIFICATE, credentials.handle());
        // A client that presents no certificate fails the handshake; requesting one without
        // requiring it would let that client through.
        gnutls_certificate_server_set_request(server->m_session, GNUTLS_CERT_REQUIRE);
        // Checked against the CA during the handshake, which fails on a bad chain.
        gnutls_session_set_verify_cert(server->m_session, nullptr, 0);
        server->m_transport.emplace(server->m_session);
        return server;
    }
    // The session goes first: the destructor's body runs before the members are destroyed, so the
    // transport still exists during gnutls_deinit.
    ~TlsServer() { gnutls_deinit(m_session); }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    void feed(std::span<const std::uint8_t> bytes) {
        // Looked up afresh for each message, so an alert in an earlier one does not colour a later
        // failure. It has to be noted before GnuTLS consumes the bytes.
        m_clientAlert = alertIn(bytes);
        m_transport->feed(bytes);
    }

    // Runs the handshake as far as the fed bytes take it. On failure the
    // alert for the client, if any, is in the output and why says what failed.
    Step handshake(std::string& why) {
        int result;
        // Results that are neither fatal nor GNUTLS_E_AGAIN, such as a warning alert, leave the
        // handshake alive, so it is called again. GNUTLS_E_AGAIN is not fatal either, but
        // repeating it without new input would spin.
        do
            result = gnutls_handshake(m_session);
        while (result < 0 && result != GNUTLS_E_AGAIN && !gnutls_error_is_fatal(result));
        if (result == 0)
            return Step::Done;
        if (result == GNUTLS_E_AGAIN)
            return Step::NeedMore;
        // A client that gave up with an alert gets none back, only the Failure.
        if (m_clientAlert) {
            why = std::string("client alert ") +
                  gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(*m_clientAlert));
            return Step::Failed;
        }
        why = failureText(result);
        // Writes the matching alert into the transport's output, from where the caller's
        // takeOutput() fetches it. That is why output has to be taken after a failure as well.
        gnutls_alert_send_appropriate(m_session, result);
        return Step::Failed;
    }

    Bytes takeOutput() { return m_transport->takeOutput(); }

    // "0x0004 TLS_RSA_ARCFOUR_128_MD5": the suite the handshake agreed on.
    std::string suite() const {
        const auto kx = gnutls_kx_get(m_session);
        const auto cipher = gnutls_cipher_get(m_session);
        const auto mac = gnutls_mac_get(m_session);
        // GnuTLS offers its suites by index and gives a null name past the last one, which ends
        // the search. Key exchange, cipher and MAC together pick the entry whose two-octet number
        // is printed.
        for (std::size_t i = 0;; ++i) {
            unsigned char id[2];
            gnutls_kx_algorithm_t suiteKx;
            gnutls_cipher_algorithm_t suiteCipher;
            gnutls_mac_algorithm_t suiteMac;
            const char* name =
                gnutls_cipher_suite_info(i, id, &suiteKx, &suiteCipher, &suiteMac, nullptr);
            if (!name)
                return "unknown";
            if (suiteKx == kx && suiteCipher == cipher && suiteMac == mac) {
                char number[8];
                std::snprintf(number, sizeof number, "0x%02X%02X", id[0], id[1]);
                return std::string(number) + " " + name;
            }
        }
    }

private:
    TlsServer() = default;

    // The description of an alert when the bytes start with an alert record.
    static std::optional<std::uint8_t> alertIn(std::span<const std::uint8_t> bytes) {
        constexpr std::uint8_t kAlertRecord = 21;
        // The record header is type, two version octets and two length octets; level and
        // description follow. In 15 03 01 00 02 02 2A the length is 2 and the description 0x2A, 42
        // (bad certificate). An encrypted alert is longer than 2 and gives nothing.
        if (bytes.size() < 7 || bytes[0] != kAlertRecord || be16(bytes, 3) != 2)
            return std::nullopt;
        return bytes[6];
    }

    std::string failureText(int result) const {
        std::string text = gnutls_strerror(result);
        if (result == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
            gnutls_datum_t status{};
            if (gnutls_certificate_verification_status_print(
                    gnutls_session_get_verify_cert_status(m_session), GNUTLS_CRT_X509, &status,
                    0) == 0) {
                text += std::string(" (") + reinterpret_cast<const char*>(status.data) + ")";
                // GnuTLS allocated the status text, so it is released here, after being copied
                // into the result.
                gnutls_free(status.data);
            }
        }
        return text;
    }

    gnutls_session_t m_session = nullptr;
    std::optional<GnutlsMemoryTransport> m_transport;
    std::optional<std::uint8_t> m_clientAlert;
};

// ---- The interface ----

class PaeSocket {
public:
    // Opens a raw socket that sees PAE frames of one interface. The protocol has to be in network
    // byte order both in socket() and in bind(). On each failure the half-built object closes its
    // descriptor in the destructor, which skips -1.
    static std::unique_ptr<PaeSocket> open(const std::string& interface, std::string& why) {
        auto socket = std::unique_ptr<PaeSocket>(new PaeSocket);
        const int index = static_cast<int>(::if_nametoindex(interface.c_str()));
        socket->m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherTypePae));
        if (index == 0 || socket->m_fd < 0) {
            why = "no interface " + interface + " or no raw socket: " + std::strerror(errno);
            return nullptr;
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(kEtherTypePae);
        address.sll_ifindex = index;
        if (::bind(socket->m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            why = "cannot bind to " + interface + ": " + std::strerror(errno);
            return nullptr;
        }
        // Stations start by writing to the PAE group address.
        packet_mreq group{};
        group.mr_ifindex = index;
        group.mr_type = PACKET_MR_MULTICAST;
        group.mr_alen = 6;
        std::copy(kPaeGroup.begin(), kPaeGroup.end(), group.mr_address);
        ::setsockopt(socket->m_fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &group, sizeof group);
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interface.c_str());
        if (::ioctl(socket->m_fd, SIOCGIFHWADDR, &request) != 0) {
            why = "no hardware address for " + interface;
            return nullptr;
        }
        // The interface's own address becomes the source of the frames sent, and stations answer
        // to it.
        std::copy(request.ifr_hwaddr.sa_data, request.ifr_hwaddr.sa_data + 6,
                  socket->m_address.begin());
        return socket;
    }
    ~PaeSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PaeSocket(const PaeSocket&) = delete;
    PaeSocket& operator=(const PaeSocket&) = delete;

    const Mac& address() const { return m_address; }
    // A failed send is logged and not reported to the caller. For a request the retransmission
    // makes up for it; a final Success or Failure is sent once.
    void send(std::span<const std::uint8_t> frame) const {
        if (::send(m_fd, frame.data(), frame.size(), 0) < 0)
            say(std::string("send failed: ") + std::strerror(errno));
    }
    // The next frame that arrived from elsewhere, within the bound; nothing
    // on timeout or on a signal.
    std::optional<Bytes> receive(std::chrono::milliseconds bound) const {
        pollfd ready{m_fd, POLLIN, 0};
        // 0 is a timeout and -1 includes an interrupting signal. Both give nothing, and the loop
        // in main then looks at its flags and timer.
        if (::poll(&ready, 1, static_cast<int>(bound.count())) <= 0)
            return std::nullopt;
        Bytes frame(2048);
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        // With MSG_TRUNC the result is the frame's real length even when the buffer was smaller. A
        // frame above 2048 octets is thus recognised and dropped instead of being parsed cut off.
        const ssize_t n = ::recvfrom(m_fd, frame.data(), frame.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n <= 0 || static_cast<std::size_t>(n) > frame.size() ||
            from.sll_pkttype == PACKET_OUTGOING)
            return std::nullopt;
        frame.resize(static_cast<std::size_t>(n));
        return frame;
    }

private:
    PaeSocket() = default;
    int m_fd = -1;
    Mac m_address{};
};

// ---- The authenticator ----

class Authenticator {
public:
    // Keeps references to all three arguments, so they have to outlive it. A station given by
    // --station is fixed from the start; otherwise the first valid EAPOL frame decides.
    Authenticator(const Options& options, const PaeSocket& socket, const Credentials& credentials)
        : m_options(options), m_socket(socket), m_credentials(credentials),
          m_station(options.station) {}

    // A failed authentication counts as an outcome too, so --once ends after either result.
    bool finished() const { return m_options.once && m_outcomes > 0; }

    // With no station known there is no address to send to, so the first request waits for its
    // EAPOL-Start.
    void start() {
        if (m_station)
            begin();
    }

    // Re-authentication: a new Identity request to the station it knows.
    void reauthenticate() {
        if (!m_station)
            return;
        say("REAUTHENTICATE");
        begin();
        // Set after begin(), which clears it. That way an EAPOL-Start that arrives before the
        // identity turns this into an ordinary authentication again.
        m_reauthenticating = true;
    }

    void onFrame(std::span<const std::uint8_t> frame) {
        const auto eapol = parseEapol(frame);
        if (!eapol)
            return;
        if (!m_station) {
            m_station = eapol->source;
            say("STATION " + macText(*m_station));
        }
        // The first station is kept for the whole run; frames from another source are ignored,
        // even between authentications.
        if (eapol->source != *m_station)
            return;
        // Honoured in every phase: a station that starts over in the middle of a handshake gets a
        // new Identity request, and the old session is dropped.
        if (eapol->type == kEapolStart) {
            say("EAPOL-Start");
            begin();
            return;
        }
        if (eapol->type != kEapolPacket || m_phase == Phase::Idle)
            return;
        const auto response = parseEapResponse(eapol->body);
        // An answer to an earlier request, or a second copy of one already handled, has an old id
        // and is ignored. Without this a duplicate could pass as the acknowledgement of the next
        // fragment.
        if (!response || response->id != m_id)
            return;
        m_retries = 0;
        if (m_phase == Phase::Identity)
            onIdentity(*response);
        else
            onTls(*response);
    }

    // How long until the pending request is due again.
    std::chrono::milliseconds untilRetransmit() const {
        if (m_phase == Phase::Idle)
            return std::chrono::milliseconds(1000);
        // If the request went out 1200 ms ago, 1800 ms are left. An overdue one gives 0 rather
        // than a negative number, which poll would take as waiting forever.
        const auto left = m_sentAt + kRetransmitAfter - std::chrono::steady_clock::now();
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }

    void onTimeout() {
        if (m_phase == Phase::Idle || untilRetransmit().count() > 0)
            return;
        // The count before the increment runs 0, 1, 2, 3 for the four repeats, and 4 ends the
        // attempt. With 3 seconds before each step, an unanswered request fails about 15 seconds
        // after its first sending.
        if (m_retries++ >= kRetransmits) {
            fail("no response from the station");
            return;
        }
        say("retransmit id " + std::to_string(m_id));
        // Sends the same frame under the same id, so an answer to any of its copies is accepted.
        transmit();
    }

private:
    // Idle waits for a Start or a signal, Identity for the answer to the Identity request, and Tls
    // covers everything from the EAP-TLS start to the outcome.
    enum class Phase { Idle, Identity, Tls };
    // What follows once the server's flight is all sent and acknowledged.
    enum class AfterFlight { ClientMessage, Success, Failure };

    // Starts over from any phase. Session, half-received message and unsent flight are all
    // dropped, so nothing of an interrupted handshake mixes with the new one. The id and the
    // counts of outcomes and handshakes carry on. m_station must be set.
    void begin() {
        m_reauthenticating = false;
        m_tls.reset();
        m_reassembly = Reassembly{};
        m_flight = OutgoingFlight{};
        m_phase = Phase::Identity;
        sendRequest(Bytes{kTypeIdentity});
    }

    void onIdentity(const EapResponse& response) {
        if (response.type != kTypeIdentity)
            return fail("expected an identity");
        say("IDENTITY " + std::string(response.typeData.begin(), response.typeData.end()));
        if (m_options.successWithoutHandshake && m_reauthenticating && m_handshakes > 0) {
            // Calls finish() directly and not succeed(), so the log tells this Success apart from
            // one that a handshake earned.
            finish(kEapSuccess);
            say("SUCCESS WITHOUT HANDSHAKE");
            return;
        }
        std::string why;
        m_tls = TlsServer::create(m_credentials, m_options.priority, why);
        if (!m_tls)
            return fail(why);
        m_phase = Phase::Tls;
        m_after = AfterFlight::ClientMessage;
        // The start request has no TLS data. m_flight is still empty from begin(), so the
        // station's answer goes straight to the ClientMessage case in onTls.
        sendRequest(Bytes{kTypeTls, kFlagStart});
    }

    // The flight comes first: while fragments remain, the station may only acknowledge. The answer
    // to the last fragment goes to the switch, because finished() is already true then; in an
    // ordinary handshake it carries the client's next TLS message.
    void onTls(const EapResponse& response) {
        if (response.type != kTypeTls)
            return fail("expected EAP-TLS, got type " + std::to_string(response.type));
        if (!m_flight.finished()) {
            if (!isAcknowledgement(response.typeData))
                return fail("data before the server's flight was all sent");
            return sendNextFragment();
        }
        switch (m_after) {
        case AfterFlight::Success:
            if (!isAcknowledgement(response.typeData))
                return fail("the server's Finished was not acknowledged");
            return succeed();
        case AfterFlight::Failure:
            // Whatever the station answers to the alert, the attempt ends here.
            return fail(m_failureReason);
        case AfterFlight::ClientMessage:
            return onClientFragment(response.typeData);
        }
    }

    void onClientFragment(std::span<const std::uint8_t> typeData) {
        const auto fragment = parseTlsFragment(typeData);
        if (!fragment)
            return fail("malformed EAP-TLS response");
        std::string why;
        if (!m_reassembly.add(*fragment, why))
            return fail(why);
        // An empty request acknowledges the fragment and asks for the next one.
        if (!m_reassembly.complete())
            return sendRequest(Bytes{kTypeTls, 0});
        const Bytes message = m_reassembly.take();
        if (message.empty())
            return fail("the client sent no TLS data");
        // In a full TLS 1.0 handshake this part runs twice: the ClientHello gives NeedMore with
        // the server's hello and certificate to send, and the client's certificate and Finished
        // give Done with the server's Finished.
        m_tls->feed(message);
        const auto step = m_tls->handshake(why);
        if (step == TlsServer::Step::Done) {
            ++m_handshakes;
            say("SUITE " + m_tls->suite());
            sendFlight(AfterFlight::Success);
        } else if (step == TlsServer::Step::NeedMore) {
            sendFlight(AfterFlight::ClientMessage);
        } else {
            say("TLS failed: " + why);
            // Stored because the Failure usually goes out in a later call, once the station has
            // answered the alert.
            m_failureReason = why;
            sendFlight(AfterFlight::Failure);
        }
    }

    // Takes what the session wrote and sends its first fragment, leaving the rest to onTls. With
    // no output the outcome follows at once, and finish() then destroys m_tls, so callers must not
    // use the session after this call.
    void sendFlight(AfterFlight after) {
        m_after = after;
        m_flight = OutgoingFlight(m_tls->takeOutput());
        if (!m_flight.finished())
            return sendNextFragment();
        if (after == AfterFlight::Success)
            return succeed();
        if (after == AfterFlight::Failure)
            return fail(m_failureReason);
        sendRequest(Bytes{kTypeTls, 0}); // nothing to say yet: ask for more
    }

    void sendNextFragment() { sendRequest(m_flight.nextFragment(m_options.fragment)); }

    void sendRequest(const Bytes& typeAndData) {
        // A new request needs a new id, or the answer to the previous one would match it. The
        // octet wraps from 255 to 0.
        ++m_id;
        m_retries = 0;
        // Stored whole so that onTimeout can repeat it unchanged.
        m_lastFrame = eapolFrame(*m_station, m_socket.address(),
                                 eapPacket(kEapRequest, m_id, typeAndData));
        transmit();
    }

    void transmit() {
        m_socket.send(m_lastFrame);
        m_sentAt = std::chrono::steady_clock::now();
    }

    void succeed() {
        finish(kEapSuccess);
        say("SUCCESS");
    }

    void fail(const std::string& reason) {
        finish(kEapFailure);
        say("FAILURE " + reason);
    }

    void finish(std::uint8_t code) {
        // Success and Failure reuse the id of the last request, as EAP requires, instead of taking
        // a new one. Going Idle also stops the retransmission timer, so this frame is not
        // repeated.
        m_socket.send(eapolFrame(*m_station, m_socket.address(), eapPacket(code, m_id, {})));
        m_phase = Phase::Idle;
        m_tls.reset();
        ++m_outcomes;
    }

    const Options& m_options;
    const PaeSocket& m_socket;
    const Credentials& m_credentials;
    // Must hold a value before any request is sent; start(), reauthenticate() and onFrame() make
    // sure of it.
    std::optional<Mac> m_station;
    Phase m_phase = Phase::Idle;
    AfterFlight m_after = AfterFlight::ClientMessage;
    std::unique_ptr<TlsServer> m_tls;
    Reassembly m_reassembly;
    OutgoingFlight m_flight;
    std::string m_failureReason;
    std::uint8_t m_id = 0;
    Bytes m_lastFrame;
    std::chrono::steady_clock::time_point m_sentAt;
    int m_retries = 0;
    int m_outcomes = 0;
    int m_handshakes = 0;            // completed
    bool m_reauthenticating = false; // begun by SIGUSR1, not by the station
};

// ---- Start-up ----

std::optional<Options> parseOptions(int argc, char** argv, std::string& why) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // The options without a value are handled before the check for a missing one, so they may
        // stand last on the command line.
        if (name == "--once") {
            options.once = true;
            continue;
        }
        if (name == "--success-without-handshake") {
            options.successWithoutHandshake = true;
            continue;
        }
        if (i + 1 >= argc) {
            why = "missing value after " + name;
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (name == "--interface") {
            options.interface = value;
        } else if (name == "--station") {
            options.station = parseMac(value);
            if (!options.station) {
                why = "bad MAC address " + value;
                return std::nullopt;
            }
        } else if (name == "--cert") {
            options.cert = value;
        } else if (name == "--key") {
            options.key = value;
        } else if (name == "--ca") {
            options.ca = value;
        } else if (name == "--priority") {
            options.priority = value;
        } else if (name == "--fragment") {
            // Of the 1500 octets an Ethernet frame carries, EAPOL takes 4, EAP 4, the type 1, the
            // flags 1 and the length 4, which leaves 1486. Text without a number reads as 0 and is
            // refused.
            const long size = std::strtol(value.c_str(), nullptr, 10);
            // Each fragment must fit one Ethernet frame with its headers.
            if (size < 1 || size > 1486) {
                why = "fragment size must be 1..1486";
                return std::nullopt;
            }
            options.fragment = static_cast<std::size_t>(size);
        } else {
            why = "unknown option " + name;
            return std::nullopt;
        }
    }
    if (options.interface.empty() || options.cert.empty() || options.key.empty() ||
        options.ca.empty()) {
        why = "--interface, --cert, --key and --ca are needed";
        return std::nullopt;
    }
    return options;
}

// The handlers just set a flag; logging or sending from them could interrupt the same work in the
// main loop.
void onStopSignal(int) {
    g_stop = 1;
}

void onReauthenticateSignal(int) {
    g_reauthenticate = 1;
}

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal has to cut the wait for a frame short.
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onReauthenticateSignal;
    ::sigaction(SIGUSR1, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    std::string why;
    const auto options = parseOptions(argc, argv, why);
    if (!options) {
        std::fprintf(stderr,
                     "%s\nusage: eaptls_authenticator --interface IF --cert PEM --key PEM --ca PEM"
                     " [--priority STRING] [--fragment N] [--station MAC] [--once]"
                     " [--success-without-handshake]\n",
                     why.c_str());
        return 2;
    }
    // Comes before READY is printed: until its handler is set, SIGUSR1 would end the process.
    stopOnSignals();
    gnutls_global_init();
    const auto credentials = Credentials::load(*options, why);
    // Skipped when the credentials failed, so why still holds the first error.
    const auto socket = credentials ? PaeSocket::open(options->interface, why) : nullptr;
    if (!socket) {
        say("ERROR " + why);
        gnutls_global_deinit();
        return 1;
    }
    say("listening on " + options->interface + " as " + macText(socket->address()) +
        ", fragments of " + std::to_string(options->fragment) + ", priority " +
        options->priority);
    say("READY");
    {
        // The inner block destroys the authenticator, with any session it still holds, before
        // gnutls_global_deinit.
        Authenticator authenticator(*options, *socket, *credentials);
        authenticator.start();
        while (!g_stop && !authenticator.finished()) {
            if (const auto frame = socket->receive(authenticator.untilRetransmit()))
                authenticator.onFrame(*frame);
            if (g_reauthenticate) {
                // Cleared before the work starts, so a signal that arrives during it is kept for
                // the next round.
                g_reauthenticate = 0;
                authenticator.reauthenticate();
            }
            // Called in every round, with or without a frame, so steady traffic that is ignored
            // cannot hold back a due retransmission.
            authenticator.onTimeout();
        }
    }
    say(g_stop ? "stopped" : "done");
    gnutls_global_deinit();
    // Failed authentications also end with 0; their result is in the log lines. 1 stands for a
    // failed start-up and 2 for bad arguments.
    return 0;
}
