// The supplicant's EAP-TLS against the test authenticator, whose TLS server
// is GnuTLS: a CSupplicant started for type 13 with a configuration file
// completes the handshake on a veth pair, and fails as it should with a client
// key that does not match its certificate, a server it does not trust, or a
// suite it cannot complete. The client key file is encrypted under the pass
// phrase the suite's settings install. A server whose CA is only in the
// system's certificate store is not trusted; one whose CA is in the suite's
// certificate directory is. An authenticator that answers a new
// authentication with an immediate Success, no handshake, does not authorize.
#include "platform/foundation/machine_root.h"
#include "supplicant/supplicant.h"
#include "tests/integration/eaptls_setup.h"
#include "tests/integration/supplicant_on_veth.h"

#include <openssl/x509_vfy.h>

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

// Trace texts go to the debug log: this process's is a file of its own, named
// before anything is written to it, which the trust cases read.
struct DebugLogFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("orv-supplicant-eaptls-" + std::to_string(::getpid()) + ".log");
    DebugLogFile() {
        std::filesystem::remove(path);
        ::setenv("ORV_DEBUG", path.c_str(), 1);
    }
    ~DebugLogFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::string text() const {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};
const DebugLogFile g_debugLog;

using orv::test::EapOutcome;
using Fault = orv::test::EapTlsFault;

struct Case {
    const char* name;
    const char* suite; // the one suite the server allows, in GnuTLS's names
    std::uint16_t suiteNumber;
    int fragmentSize;
    Fault fault;
    bool authenticates;
    std::vector<std::string> boxes; // "caption: text" of the message boxes shown
};

const std::string kStepFailed = "eaptls_build_next_packet fail: eaptls_decode_packet";

const Case kCases[] = {
    {"rc4_md5", "+ARCFOUR-128:+MD5", 0x0004, 1398, Fault::None, true, {}},
    {"rc4_sha_in_small_fragments", "+ARCFOUR-128:+SHA1", 0x0005, 300, Fault::None, true, {}},
    {"wrong_client_key", "+ARCFOUR-128:+MD5", 0x0004, 1398, Fault::WrongClientKey, false,
     {kStepFailed}},
    {"untrusted_server", "+ARCFOUR-128:+MD5", 0x0004, 1398, Fault::UntrustedServer, false,
     {kStepFailed}},
    {"unsupported_suite",
     "+3DES-CBC:+SHA1",
     0x000A,
     1398,
     Fault::None,
     false,
     {"eapcrypt_build_data_record: Unsupported cipher used\nRequire cipher suit a", kStepFailed}},
};

class SupplicantEapTls : public orv::test::SupplicantOnVeth,
                         public ::testing::WithParamInterface<Case> {
protected:
    std::unique_ptr<orv::test::EapTlsPeer> peer;
    std::filesystem::path configFile;

    bool startAuthenticator(std::string& why) override {
        using namespace orv::test;
        const Case& c = GetParam();
        EapTlsSetup setup = makeEapTlsSetup(root.path() / "pki", c.fault, c.suite);
        configFile = setup.configFile;
        setup.peer.fragmentSize = c.fragmentSize;
        peer = EapTlsPeer::start(veth->peerNamespace(), VethPair::peerEnd(), root.path() / "peer",
                                 setup.peer, why);
        return peer != nullptr;
    }

    void TearDown() override {
        SupplicantOnVeth::TearDown();
        peer.reset();
    }

    bool authenticated() const {
        return supplicant->paeState == PaeState::Authenticated && supplicant->suppStatus == 1;
    }
};

TEST_P(SupplicantEapTls, HandshakeWithAGnuTlsServer) {
    const Case& c = GetParam();
    // The installing user's settings: the key file's pass phrase among them.
    ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
    ASSERT_LT(configFile.string().size(), 80u);
    supplicant = std::make_unique<CSupplicant>(adapter.get());
    ASSERT_EQ(supplicant->init_eapol("OV_Carrie", configFile.c_str(), 13), 0);

    if (c.authenticates) {
        ASSERT_TRUE(waitFor([&] { return authenticated(); })) << peer->log();
        EXPECT_EQ(peer->waitForOutcome(), EapOutcome::Success);
        EXPECT_EQ(peer->negotiatedSuite(), c.suiteNumber);
        EXPECT_EQ(dialogsAnswered, 0);
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_TRUE(waitFor([&] { return boxes.size() >= c.boxes.size(); })) << peer->log();
        EXPECT_EQ(boxes, c.boxes);
        if (c.fault == Fault::WrongClientKey) {
            // GnuTLS refuses the signature: an alert, then EAP Failure.
            EXPECT_EQ(peer->waitForOutcome(), EapOutcome::Failure);
            EXPECT_TRUE(waitFor([&] { return supplicant->eapFail == 1; })) << peer->log();
        } else {
            // The client stops answering; the server never sees a Finished.
            EXPECT_EQ(peer->waitForOutcome(std::chrono::milliseconds(200)), EapOutcome::None);
        }
        EXPECT_FALSE(authenticated());
        EXPECT_EQ(supplicant->suppStatus, 0);
    }
    EXPECT_EQ(supplicant->cleanup_eapol(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SupplicantEapTls, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

using orv::test::ScopedEnv;

// Whether OpenSSL's default paths (the system's store) trust the certificate.
bool systemStoreTrusts(const std::filesystem::path& certPem) {
    std::FILE* file = std::fopen(certPem.c_str(), "r");
    if (!file)
        return false;
    orv::test::Cert cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    const bool trusted = cert && store && ctx && X509_STORE_set_default_paths(store) == 1 &&
                         X509_STORE_CTX_init(ctx, store, cert.get(), nullptr) == 1 &&
                         X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return trusted;
}

// Where the server's CA is, besides never in the configuration's root file.
struct TrustCase {
    const char* name;
    bool inSystemStore; // else in the suite's certificate directory
    bool authenticates;
};

const TrustCase kTrustCases[] = {
    {"ca_only_in_the_system_store", true, false},
    {"ca_in_the_suite_certificate_directory", false, true},
};

class SupplicantEapTlsTrust : public orv::test::SupplicantOnVeth,
                              public ::testing::WithParamInterface<TrustCase> {
protected:
    std::unique_ptr<orv::test::EapTlsPeer> peer;
    std::filesystem::path configFile;
    std::filesystem::path pki;

    bool startAuthenticator(std::string& why) override {
        using namespace orv::test;
        pki = root.path() / "pki";
        const EapTlsSetup setup = makeEapTlsSetup(pki, EapTlsFault::ServerCaNotInTheRootFile);
        configFile = setup.configFile;
        peer = EapTlsPeer::start(veth->peerNamespace(), VethPair::peerEnd(), root.path() / "peer",
                                 setup.peer, why);
        return peer != nullptr;
    }

    void TearDown() override {
        SupplicantOnVeth::TearDown();
        peer.reset();
    }
};

TEST_P(SupplicantEapTlsTrust, OnlyTheSuiteDirectoryAddsToTheRootFile) {
    const TrustCase& c = GetParam();
    // The system's store, stood in for where the library's default paths look.
    const auto systemDir = root.path() / "system-certs";
    const auto systemFile = root.path() / "system-bundle.pem";
    const ScopedEnv certDir("SSL_CERT_DIR", systemDir.c_str());
    const ScopedEnv certFile("SSL_CERT_FILE", systemFile.c_str());
    if (c.inSystemStore) {
        ASSERT_FALSE(orv::test::installHashed(pki / "ca.pem", systemDir).empty());
        std::filesystem::copy_file(pki / "ca.pem", systemFile);
        ASSERT_TRUE(systemStoreTrusts(pki / "server.pem"))
            << "the stand-in is not where the library's default paths look";
    } else {
        ASSERT_FALSE(
            orv::test::installHashed(pki / "ca.pem", orv::machineRoot() / "certs").empty());
    }
    ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
    supplicant = std::make_unique<CSupplicant>(adapter.get());
    ASSERT_EQ(supplicant->init_eapol("OV_Carrie", configFile.c_str(), 13), 0);

    if (c.authenticates) {
        ASSERT_TRUE(waitFor([&] {
            return supplicant->paeState == PaeState::Authenticated && supplicant->suppStatus == 1;
        })) << peer->log();
        EXPECT_EQ(peer->waitForOutcome(), orv::test::EapOutcome::Success);
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); })) << peer->log();
    EXPECT_EQ(boxes.front(), kStepFailed);
    // The library's own words, in the trace.
    const std::string failure =
        "failed to verify cert error: unable to get local issuer certificate";
    EXPECT_TRUE(waitFor([&] { return g_debugLog.text().find(failure) != std::string::npos; }))
        << g_debugLog.text();
    EXPECT_NE(supplicant->paeState, PaeState::Authenticated);
    EXPECT_EQ(supplicant->suppStatus, 0);
    EXPECT_EQ(peer->waitForOutcome(std::chrono::milliseconds(200)), orv::test::EapOutcome::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, SupplicantEapTlsTrust, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After a good handshake the authenticator begins a new authentication and
// answers the identity with an immediate EAP Success, no TLS at all. The
// earlier handshake does not make that Success count.
class SupplicantEapTlsReauthentication : public orv::test::SupplicantOnVeth {
protected:
    std::unique_ptr<orv::test::EapTlsPeer> peer;
    std::filesystem::path configFile;

    bool startAuthenticator(std::string& why) override {
        using namespace orv::test;
        EapTlsSetup setup = makeEapTlsSetup(root.path() / "pki", EapTlsFault::None);
        configFile = setup.configFile;
        setup.peer.successWithoutHandshake = true;
        peer = EapTlsPeer::start(veth->peerNamespace(), VethPair::peerEnd(), root.path() / "peer",
                                 setup.peer, why);
        return peer != nullptr;
    }

    void TearDown() override {
        SupplicantOnVeth::TearDown();
        peer.reset();
    }
};

TEST_F(SupplicantEapTlsReauthentication, AnImmediateSuccessDoesNotAuthorize) {
    ASSERT_TRUE(orv::devinstall::makeSuiteSettings("/bin/true"));
    supplicant = std::make_unique<CSupplicant>(adapter.get());
    ASSERT_EQ(supplicant->init_eapol("OV_Carrie", configFile.c_str(), 13), 0);
    // Settled: the association's one EAPOL-Start (the service's, standing
    // for the supplicant's own) has reached the authenticator, and the
    // authentication it began ended in a Success.
    auto lastLine = [&] {
        std::istringstream lines(peer->log());
        std::string last;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                last = line;
        return last;
    };
    ASSERT_TRUE(waitFor([&] {
        return peer->countLines("EAPOL-Start") >= 1 && lastLine() == "SUCCESS" &&
               supplicant->paeState == PaeState::Authenticated;
    })) << peer->log();

    testing::internal::CaptureStdout();
    peer->reauthenticate();
    const bool answered =
        waitFor([&] { return peer->countLines("SUCCESS WITHOUT HANDSHAKE") > 0; });
    // The Success is taken as just another request: AUTHENTICATING, never AUTHENTICATED.
    const bool judged = waitFor([&] { return supplicant->paeState == PaeState::Authenticating; });
    const std::string lines = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered) << peer->log();
    EXPECT_TRUE(judged) << "state " << static_cast<int>(supplicant->paeState.load()) << "\n"
                        << lines;
    EXPECT_NE(lines.find("(EAPTLS) EAP Success before the handshake completed; ignored\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("Authentication Succeeded"), std::string::npos) << lines;
    EXPECT_NE(supplicant->paeState, PaeState::Authenticated);
    EXPECT_EQ(supplicant->eapSuccess, 0);
}

} // namespace
