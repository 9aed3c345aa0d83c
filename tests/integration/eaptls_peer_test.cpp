// The EAP-TLS test authenticator against GnuTLS as the client: the
// authenticator in the peer's namespace of a veth pair, and here, on the
// adapter's end, a station of the test's own that speaks EAPOL and EAP-TLS
// over a raw socket and runs a GnuTLS client session (TLS 1.0, no
// extensions, like the adapter's client). Proves the authenticator before the
// supplicant is run against it: suites, fragmenting, and refusals.
#include "tests/peers/gnutls_memory_transport.h"
#include "tests/support/eaptls_peer.h"
#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"
#include "tests/support/tls_test_pki.h"
#include "tests/support/veth_pair.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using orv::test::EapOutcome;
using orv::test::EapTlsPeer;
using orv::test::EapTlsPeerOptions;
using orv::test::Mac;
using orv::test::VethPair;
using Bytes = std::vector<std::uint8_t>;
using std::filesystem::path;

constexpr std::uint16_t kEtherTypePae = 0x888E;
constexpr Mac kPaeGroup = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
constexpr std::uint8_t kTypeTls = 13;
constexpr std::uint8_t kFlagLength = 0x80;
constexpr std::uint8_t kFlagMore = 0x40;
constexpr std::uint8_t kFlagStart = 0x20;
constexpr std::size_t kMaxTlsMessage = 64 * 1024;
// The client's second flight (certificate, key exchange, verify, finished)
// is some 900 bytes, so it goes in several fragments the server acknowledges.
constexpr std::size_t kClientFragment = 400;
// The whole conversation, retransmissions included, fits well within this.
constexpr auto kConversationBound = std::chrono::seconds(60);

// The adapter's client offers every suite; the server's priority picks one.
constexpr const char* kClientPriority =
    "NONE:+VERS-TLS1.0:+RSA:+ARCFOUR-128:+3DES-CBC:+MD5:+SHA1:+COMP-NULL:+SIGN-ALL:"
    "+CTYPE-X509:%NO_EXTENSIONS:%DISABLE_SAFE_RENEGOTIATION";
constexpr const char* kServerPriority = "NONE:+VERS-TLS1.0:+RSA:+COMP-NULL:+SIGN-ALL:+CTYPE-X509:";

void putBe16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

Bytes eapolBody(std::uint8_t type, std::span<const std::uint8_t> body) {
    Bytes eapol{1, type};
    putBe16(eapol, static_cast<std::uint16_t>(body.size()));
    eapol.insert(eapol.end(), body.begin(), body.end());
    return eapol;
}

Bytes eapResponse(std::uint8_t id, std::span<const std::uint8_t> typeAndData) {
    Bytes eap{2, id};
    putBe16(eap, static_cast<std::uint16_t>(4 + typeAndData.size()));
    eap.insert(eap.end(), typeAndData.begin(), typeAndData.end());
    return eap;
}

// The EAP packet in an EAPOL-Packet frame from the authenticator; empty when
// the frame is anything else.
std::span<const std::uint8_t> eapOf(std::span<const std::uint8_t> frame) {
    if (frame.size() < 18 || be16(frame, 12) != kEtherTypePae || frame[15] != 0)
        return {};
    const std::size_t eapolLength = be16(frame, 16);
    if (eapolLength < 4 || eapolLength > frame.size() - 18)
        return {};
    const auto eap = frame.subspan(18, eapolLength);
    const std::size_t length = be16(eap, 2);
    return length >= 4 && length <= eap.size() ? eap.first(length) : std::span<const std::uint8_t>{};
}

// Whether a TLS record holds a ClientHello like the adapter's: no extensions
// and no renegotiation suite (0x00FF), so nothing tells the server that the
// client knows of secure renegotiation.
bool plainClientHello(std::span<const std::uint8_t> record) {
    constexpr std::size_t kRecordHeader = 5, kHandshakeHeader = 4, kVersionAndRandom = 34;
    if (record.size() < kRecordHeader + kHandshakeHeader || record[0] != 22 ||
        record[kRecordHeader] != 1)
        return false;
    const std::size_t helloEnd = kRecordHeader + kHandshakeHeader +
                                 (std::size_t{record[6]} << 16 | be16(record, 7));
    std::size_t at = kRecordHeader + kHandshakeHeader + kVersionAndRandom;
    if (helloEnd > record.size() || at >= helloEnd)
        return false;
    at += 1 + record[at]; // session id
    if (at + 2 > helloEnd)
        return false;
    const std::size_t suitesEnd = at + 2 + be16(record, at);
    if (suitesEnd >= helloEnd)
        return false;
    for (at += 2; at + 2 <= suitesEnd; at += 2)
        if (be16(record, at) == 0x00FF)
            return false;
    const std::size_t compressionEnd = suitesEnd + 1 + record[suitesEnd];
    return compressionEnd == helloEnd; // nothing after: no extensions
}

// The raw socket of the adapter's end: EAPOL frames only.
class AdapterSocket {
public:
    explicit AdapterSocket(const std::string& interface) {
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherTypePae));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(kEtherTypePae);
        address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
        if (m_fd >= 0 &&
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~AdapterSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AdapterSocket(const AdapterSocket&) = delete;
    AdapterSocket& operator=(const AdapterSocket&) = delete;

    bool open() const { return m_fd >= 0; }
    void send(std::span<const std::uint8_t> frame) const {
        (void)!::send(m_fd, frame.data(), frame.size(), 0);
    }
    std::optional<Bytes> receive(std::chrono::milliseconds bound) const {
        pollfd ready{m_fd, POLLIN, 0};
        if (bound.count() <= 0 || ::poll(&ready, 1, static_cast<int>(bound.count())) <= 0)
            return std::nullopt;
        Bytes frame(2048);
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, frame.data(), frame.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            return Bytes{};
        frame.resize(static_cast<std::size_t>(n));
        return frame;
    }

private:
    int m_fd = -1;
};

// A GnuTLS client session in memory, with the test's client certificate.
class TlsClient {
public:
    TlsClient(const path& ca, const path& cert, const path& key) {
        gnutls_certificate_allocate_credentials(&m_credentials);
        m_loaded = gnutls_certificate_set_x509_trust_file(m_credentials, ca.c_str(),
                                                          GNUTLS_X509_FMT_PEM) > 0 &&
                   gnutls_certificate_set_x509_key_file(m_credentials, cert.c_str(), key.c_str(),
                                                        GNUTLS_X509_FMT_PEM) == 0;
        gnutls_certificate_set_verify_flags(m_credentials,
                                            GNUTLS_PROFILE_TO_VFLAGS(GNUTLS_PROFILE_LOW));
        gnutls_init(&m_session, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        m_loaded = m_loaded && gnutls_priority_set_direct(m_session, kClientPriority, nullptr) == 0;
        gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_credentials);
        gnutls_session_set_verify_cert(m_session, nullptr, 0);
        m_transport.emplace(m_session);
    }
    ~TlsClient() {
        gnutls_deinit(m_session);
        gnutls_certificate_free_credentials(m_credentials);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool loaded() const { return m_loaded; }
    bool done() const { return m_result == 0; }
    std::string status() const { return gnutls_strerror(m_result); }

    void feed(std::span<const std::uint8_t> bytes) { m_transport->feed(bytes); }
    // Runs the handshake on what was fed; on failure the alert goes out too.
    void step() {
        if (m_result == 0 || (m_result < 0 && gnutls_error_is_fatal(m_result)))
            return;
        do
            m_result = gnutls_handshake(m_session);
        while (m_result < 0 && m_result != GNUTLS_E_AGAIN && !gnutls_error_is_fatal(m_result));
        if (m_result < 0 && m_result != GNUTLS_E_AGAIN &&
            m_result != GNUTLS_E_FATAL_ALERT_RECEIVED)
            gnutls_alert_send_appropriate(m_session, m_result);
    }
    Bytes takeOutput() { return m_transport->takeOutput(); }

private:
    gnutls_certificate_credentials_t m_credentials = nullptr;
    gnutls_session_t m_session = nullptr;
    bool m_loaded = false;
    int m_result = GNUTLS_E_AGAIN;
    std::optional<orv::test::GnutlsMemoryTransport> m_transport;
};

// What the station saw of one authentication.
struct Conversation {
    EapOutcome outcome = EapOutcome::None;
    // Every server flight came in fragments of the asked size, the first
    // with the total length, all but the last marked with more to come.
    bool fragmentsAsAsked = true;
    std::size_t mostFragmentsInAFlight = 0;
    Bytes clientHello;
    std::string trace;
};

// The station's end of EAPOL and EAP-TLS: answers each request once (and a
// repeated request with the same answer), acknowledges the server's
// fragments, fragments its own flights. On a lossy link it misses the
// server's first fragment, so only a retransmission gets it going again,
// and every answer follows a stale one whose identifier is one behind.
class Station {
public:
    Station(const AdapterSocket& socket, TlsClient& tls, const Mac& self,
            std::size_t serverFragment, bool lossy)
        : m_socket(socket), m_tls(tls), m_self(self), m_serverFragment(serverFragment),
          m_lossy(lossy) {}

    Conversation authenticate() {
        const Bytes start = eapolBody(1, {});
        m_socket.send(orv::test::ethernetFrame(kPaeGroup, m_self, kEtherTypePae, start));
        const auto deadline = std::chrono::steady_clock::now() + kConversationBound;
        while (m_result.outcome == EapOutcome::None) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const auto frame = m_socket.receive(left);
            if (!frame) {
                m_result.trace += "no answer in time\n";
                break;
            }
            onFrame(*frame);
        }
        return m_result;
    }

private:
    void onFrame(std::span<const std::uint8_t> frame) {
        const auto eap = eapOf(frame);
        if (eap.size() < 4)
            return;
        std::copy(frame.begin() + 6, frame.begin() + 12, m_authenticator.begin());
        const std::uint8_t code = eap[0];
        m_result.trace += "code " + std::to_string(code) + " id " + std::to_string(eap[1]) +
                          " length " + std::to_string(eap.size()) + "\n";
        if (code == 3 || code == 4) {
            m_result.outcome = code == 3 ? EapOutcome::Success : EapOutcome::Failure;
            return;
        }
        if (code != 1 || eap.size() < 5)
            return;
        if (m_lastId && *m_lastId == eap[1]) {
            respond(m_lastAnswer); // a retransmission: the same answer again
            return;
        }
        m_lastId = eap[1];
        if (eap[4] == 1)
            return answer(Bytes{1, 'c', 'l', 'i', 'e', 'n', 't'});
        if (eap[4] != kTypeTls || eap.size() < 6)
            return answer(Bytes{3, kTypeTls}); // Nak, asking for EAP-TLS
        onTlsRequest(eap.subspan(5));
    }

    void onTlsRequest(std::span<const std::uint8_t> typeData) {
        const std::uint8_t flags = typeData[0];
        if (m_lossy && !m_missedOne && (flags & kFlagLength)) {
            m_missedOne = true;
            m_lastId.reset();
            m_result.trace += "missed it\n";
            return;
        }
        if (flags & kFlagStart) {
            m_tls.step();
            m_result.clientHello = m_tls.takeOutput();
            return startFlight(m_result.clientHello);
        }
        if (m_sent < m_flight.size() && typeData.size() == 1 && flags == 0)
            return sendNextFragment();
        std::size_t at = 1;
        if (flags & kFlagLength) {
            if (typeData.size() < 5 || be32(typeData, 1) > kMaxTlsMessage)
                return answer(Bytes{kTypeTls, 0});
            m_announced = be32(typeData, 1);
            m_inbound.clear();
            m_fragments.clear();
            at = 5;
        }
        const auto data = typeData.subspan(at);
        m_inbound.insert(m_inbound.end(), data.begin(), data.end());
        m_fragments.push_back(data.size());
        if (flags & kFlagMore)
            return answer(Bytes{kTypeTls, 0});
        checkFragments();
        m_tls.feed(m_inbound);
        m_inbound.clear();
        m_tls.step();
        startFlight(m_tls.takeOutput());
    }

    void checkFragments() {
        m_result.mostFragmentsInAFlight = std::max(m_result.mostFragmentsInAFlight,
                                                   m_fragments.size());
        const bool lengthRight = m_announced == m_inbound.size();
        bool sizesRight = true;
        for (std::size_t i = 0; i + 1 < m_fragments.size(); ++i)
            sizesRight = sizesRight && m_fragments[i] == m_serverFragment;
        sizesRight = sizesRight && m_fragments.back() <= m_serverFragment;
        m_result.fragmentsAsAsked = m_result.fragmentsAsAsked && lengthRight && sizesRight;
    }

    void startFlight(Bytes flight) {
        m_flight = std::move(flight);
        m_sent = 0;
        if (m_flight.empty())
            return answer(Bytes{kTypeTls, 0}); // nothing to say: acknowledge
        sendNextFragment();
    }

    void sendNextFragment() {
        const bool first = m_sent == 0;
        const std::size_t size = std::min(kClientFragment, m_flight.size() - m_sent);
        const bool more = m_sent + size < m_flight.size();
        Bytes typeData{kTypeTls, static_cast<std::uint8_t>((first ? kFlagLength : 0) |
                                                           (more ? kFlagMore : 0))};
        if (first) {
            putBe16(typeData, static_cast<std::uint16_t>(m_flight.size() >> 16));
            putBe16(typeData, static_cast<std::uint16_t>(m_flight.size()));
        }
        typeData.insert(typeData.end(), m_flight.begin() + static_cast<std::ptrdiff_t>(m_sent),
                        m_flight.begin() + static_cast<std::ptrdiff_t>(m_sent + size));
        m_sent += size;
        answer(typeData);
    }

    void answer(const Bytes& typeAndData) {
        if (m_lossy)
            respond(eapolBody(0, eapResponse(static_cast<std::uint8_t>(*m_lastId - 1),
                                             Bytes{kTypeTls, 0})));
        m_lastAnswer = eapolBody(0, eapResponse(*m_lastId, typeAndData));
        respond(m_lastAnswer);
    }

    void respond(const Bytes& eapol) {
        m_socket.send(orv::test::ethernetFrame(m_authenticator, m_self, kEtherTypePae, eapol));
    }

    const AdapterSocket& m_socket;
    TlsClient& m_tls;
    Mac m_self;
    Mac m_authenticator{};
    std::size_t m_serverFragment;
    bool m_lossy;
    bool m_missedOne = false;
    std::optional<std::uint8_t> m_lastId;
    Bytes m_lastAnswer;
    Bytes m_inbound;
    std::size_t m_announced = 0;
    std::vector<std::size_t> m_fragments;
    Bytes m_flight;
    std::size_t m_sent = 0;
    Conversation m_result;
};

// Keys and certificates, made once for all cases: the server's certificate
// under an intermediate, the client's under the root, a client of a CA that
// only claims to be the root, and a server certificate that has expired.
struct PkiFiles {
    path ca, serverCert, serverKey, expiredServerCert, clientCert, clientKey, strangerCert,
        strangerKey;
};

PkiFiles writePki(const path& dir) {
    using namespace orv::test;
    TestPki pki;
    const long day = 86400;
    Cert server = makeCert("server", pki.serverKey.get(), pki.intermediate.get(),
                           pki.intermediateKey.get(), -3600, day, false);
    Cert expired = makeCert("server", pki.serverKey.get(), pki.ca.get(), pki.caKey.get(),
                            -2 * day, -day, false);
    // An impostor of the root: its name, another key. The server names the
    // root as the CA it asks for, so the client offers this certificate,
    // and only the signature check can refuse it.
    Key strangerCaKey = rsaKey(1024);
    Cert strangerCa = makeCert("Test Root CA", strangerCaKey.get(), nullptr, nullptr, -3600, day,
                               true);
    Key strangerKey = rsaKey(1024);
    Cert stranger = makeCert("stranger", strangerKey.get(), strangerCa.get(), strangerCaKey.get(),
                             -3600, day, false);
    PkiFiles files{dir / "ca.pem",      dir / "server.pem", dir / "server.key",
                   dir / "expired.pem", dir / "client.pem", dir / "client.key",
                   dir / "stranger.pem", dir / "stranger.key"};
    writePemCerts(files.ca, {pki.ca.get()});
    writePemCerts(files.serverCert, {server.get(), pki.intermediate.get()});
    writeKey(files.serverKey, pki.serverKey.get());
    writePemCerts(files.expiredServerCert, {expired.get()});
    writePemCerts(files.clientCert, {pki.client.get()});
    writeKey(files.clientKey, pki.clientKey.get());
    writePemCerts(files.strangerCert, {stranger.get()});
    writeKey(files.strangerKey, strangerKey.get());
    return files;
}

enum class ServerCert { Valid, Expired };
enum class ClientCert { Trusted, Stranger };

struct Case {
    const char* name;
    const char* suite; // GnuTLS names of the one suite the server allows
    std::uint16_t suiteNumber;
    int fragmentSize;
    ServerCert serverCert;
    ClientCert clientCert;
    EapOutcome outcome;
    const char* failureReason = ""; // words the authenticator's FAILURE line holds
    bool lossy = false;
};

using orv::test::PrintTo; // table rows print as their names

class EapTlsPeerTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        root = new orv::test::TempRoot;
        pki = new PkiFiles(writePki(root->path()));
    }
    static void TearDownTestSuite() {
        delete pki;
        delete root;
    }
    static inline orv::test::TempRoot* root = nullptr;
    static inline PkiFiles* pki = nullptr;
};

TEST_P(EapTlsPeerTest, AuthenticatesAGnuTlsClient) {
    if (const auto reason = orv::test::namespaceTestsSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    const Case& c = GetParam();
    std::string why;
    const auto veth = VethPair::make(why);
    ASSERT_TRUE(veth) << why;
    EapTlsPeerOptions options;
    options.cert = c.serverCert == ServerCert::Valid ? pki->serverCert : pki->expiredServerCert;
    options.key = pki->serverKey;
    options.ca = pki->ca;
    options.priority = std::string(kServerPriority) + c.suite;
    options.fragmentSize = c.fragmentSize;
    const auto peer = EapTlsPeer::start(veth->peerNamespace(), VethPair::peerEnd(),
                                        root->path() / c.name, options, why);
    ASSERT_TRUE(peer) << why;
    const AdapterSocket socket(veth->adapterEnd());
    ASSERT_TRUE(socket.open());
    const bool trusted = c.clientCert == ClientCert::Trusted;
    TlsClient tls(pki->ca, trusted ? pki->clientCert : pki->strangerCert,
                  trusted ? pki->clientKey : pki->strangerKey);
    ASSERT_TRUE(tls.loaded());

    const Conversation seen =
        Station(socket, tls, veth->adapterAddress(), static_cast<std::size_t>(c.fragmentSize),
                c.lossy)
            .authenticate();

    const std::string context = seen.trace + "client: " + tls.status() + "\n" + peer->log();
    ASSERT_EQ(seen.outcome, c.outcome) << context;
    EXPECT_EQ(peer->waitForOutcome(), c.outcome) << context;
    EXPECT_TRUE(seen.fragmentsAsAsked) << context;
    EXPECT_TRUE(plainClientHello(seen.clientHello)) << context;
    if (c.lossy) {
        EXPECT_NE(peer->log().find("retransmit"), std::string::npos) << context;
    }
    if (c.outcome == EapOutcome::Success) {
        // The client checked the server's Finished as the server checked its.
        EXPECT_TRUE(tls.done()) << context;
        EXPECT_EQ(peer->negotiatedSuite(), c.suiteNumber) << context;
        // The server's certificate flight is over a thousand bytes.
        if (c.fragmentSize < 1000) {
            EXPECT_GT(seen.mostFragmentsInAFlight, 1u) << context;
        }
    } else {
        EXPECT_FALSE(tls.done()) << context;
        EXPECT_NE(peer->failureReason().find(c.failureReason), std::string::npos) << context;
    }
}

constexpr const char* kRc4Md5 = "+ARCFOUR-128:+MD5";
constexpr const char* kRc4Sha = "+ARCFOUR-128:+SHA1";
constexpr const char* kTripleDesSha = "+3DES-CBC:+SHA1";

INSTANTIATE_TEST_SUITE_P(
    Cases, EapTlsPeerTest,
    ::testing::Values(
        Case{"Rc4Md5", kRc4Md5, 0x0004, 1398, ServerCert::Valid, ClientCert::Trusted,
             EapOutcome::Success},
        Case{"Rc4Md5SmallFragments", kRc4Md5, 0x0004, 300, ServerCert::Valid,
             ClientCert::Trusted, EapOutcome::Success},
        Case{"Rc4Sha", kRc4Sha, 0x0005, 1398, ServerCert::Valid, ClientCert::Trusted,
             EapOutcome::Success},
        Case{"Rc4ShaSmallFragments", kRc4Sha, 0x0005, 300, ServerCert::Valid,
             ClientCert::Trusted, EapOutcome::Success},
        Case{"TripleDesSha", kTripleDesSha, 0x000A, 1398, ServerCert::Valid, ClientCert::Trusted,
             EapOutcome::Success},
        Case{"Rc4Md5OverALossyLink", kRc4Md5, 0x0004, 300, ServerCert::Valid,
             ClientCert::Trusted, EapOutcome::Success, "", true},
        Case{"ClientCertificateOfAnImpostorCa", kRc4Md5, 0x0004, 300, ServerCert::Valid,
             ClientCert::Stranger, EapOutcome::Failure, "certificate verification"},
        Case{"ExpiredServerCertificate", kRc4Md5, 0x0004, 1398, ServerCert::Expired,
             ClientCert::Trusted, EapOutcome::Failure, "client alert"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
