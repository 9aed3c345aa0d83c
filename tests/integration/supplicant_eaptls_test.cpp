// The supplicant's EAP-TLS against the test authenticator, whose TLS server
// is GnuTLS: a CSupplicant started for type 13 with a configuration file
// completes the handshake on a veth pair, and fails as it should with a client
// key that does not match its certificate, a server it does not trust, or a
// suite it cannot complete. The client key file is encrypted under the pass
// phrase the suite's settings install.
#include "supplicant/supplicant.h"
#include "tests/integration/eaptls_setup.h"
#include "tests/integration/supplicant_on_veth.h"

#include <gtest/gtest.h>

namespace {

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
