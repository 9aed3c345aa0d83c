// The session record's file settings, its clearing between handshakes, and
// the bound on the handshake messages it keeps.
#include "eaptls/session.h"
#include "eaptls/tls_handshake.h"
#include "tests/unit/tls_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace orv {
namespace {

// One lookup case: the network name, the contents of a pretend settings file, the expected return
// value and the three paths expected in the session afterwards. Rows that expect -1 list the
// "old-" strings, which the test body writes into the session before the call.
struct SettingsRow {
    const char* name;
    std::string network;
    std::map<std::string, std::string> file;
    int result;
    const char* cert;
    const char* key;
    const char* root;
};

// In the last row the name is 100 characters long but the file's entries sit under only 79, so the
// lookup succeeds only if the name is cut to 79 before ":cert", ":key" or ":root" is added.
// Looking up the full name would find nothing and give -1.
const SettingsRow kRows[] = {
    {"all_three_found",
     "Lab",
     {{"Lab:cert", "/c.der"}, {"Lab:key", "/k.pem"}, {"Lab:root", "/r.pem"}},
     0,
     "/c.der",
     "/k.pem",
     "/r.pem"},
    {"root_missing_changes_nothing",
     "Lab",
     {{"Lab:cert", "/c.der"}, {"Lab:key", "/k.pem"}},
     -1,
     "old-cert",
     "old-key",
     "old-root"},
    {"keys_are_case_sensitive",
     "Lab",
     {{"lab:cert", "/c.der"}, {"lab:key", "/k.pem"}, {"lab:root", "/r.pem"}},
     -1,
     "old-cert",
     "old-key",
     "old-root"},
    {"network_name_cut_at_79",
     std::string(100, 'n'),
     {{std::string(79, 'n') + ":cert", "/c"},
      {std::string(79, 'n') + ":key", "/k"},
      {std::string(79, 'n') + ":root", "/r"}},
     0,
     "/c",
     "/k",
     "/r"},
};

class FileSettings : public ::testing::TestWithParam<SettingsRow> {};

TEST_P(FileSettings, LookedUpUnderTheNetworkName) {
    const SettingsRow& row = GetParam();
    eaptls_session session;
    session.network_name = row.network.c_str();
    std::strcpy(session.client_cert_path, "old-cert");
    std::strcpy(session.private_key_path, "old-key");
    std::strcpy(session.root_cert_path, "old-root");
    // Plays the settings file: 0 with the value copied out when the key is present, -1 with the
    // buffer untouched when it is not. The map compares keys exactly, which is what makes
    // "lab:cert" miss for "Lab".
    const auto lookup = [&](const char* key, char* value) {
        const auto found = row.file.find(key);
        if (found == row.file.end())
            return -1;
        std::snprintf(value, kEapTlsSettingSize, "%s", found->second.c_str());
        return 0;
    };
    // With the root entry missing, the cert and key entries are still there to be found. The old
    // paths must survive even so, which shows that the three are replaced together or not at all.
    EXPECT_EQ(eaptls_load_file_settings(session, lookup), row.result);
    EXPECT_STREQ(session.client_cert_path, row.cert);
    EXPECT_STREQ(session.private_key_path, row.key);
    EXPECT_STREQ(session.root_cert_path, row.root);
}

INSTANTIATE_TEST_SUITE_P(Files, FileSettings, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Each field is first given a value other than its cleared one, so a field that clearHandshake()
// forgets fails its check instead of passing on its default.
TEST(SessionRecord, ClearHandshakeKeepsSettingsAndDropsEverythingElse) {
    eaptls_session session;
    std::strcpy(session.root_cert_path, "/r.pem");
    session.pass_phrase = "maple";
    session.handshake_messages = {1, 2};
    session.server_cert = {3};
    session.outgoing_flight = {4, 5, 6};
    session.outgoing_cursor = 1;
    session.outgoing_remaining = 2;
    session.reassembly = {7};
    session.announced_length = 1;
    session.write_cipher = 1;
    session.read_cipher = 1;
    session.master_secret.fill(0xAA);
    session.pre_master_secret.fill(0xBB);
    session.keying_material.fill(0xCC);
    session.clearHandshake();
    EXPECT_TRUE(session.handshake_messages.empty());
    EXPECT_TRUE(session.server_cert.empty());
    EXPECT_TRUE(session.outgoing_flight.empty());
    // Seeded as 1 and 2, so forgetting either one leaves a sum of 1 or 2.
    EXPECT_EQ(session.outgoing_cursor + session.outgoing_remaining, 0u);
    EXPECT_TRUE(session.reassembly.empty());
    EXPECT_EQ(session.announced_length, 0u);
    EXPECT_EQ(session.write_cipher + session.read_cipher, 0);
    // A value-initialised array is all zero bytes, so the secrets must be overwritten, not just
    // marked unused.
    EXPECT_EQ(session.master_secret, decltype(session.master_secret){});
    EXPECT_EQ(session.pre_master_secret, decltype(session.pre_master_secret){});
    EXPECT_EQ(session.keying_material, decltype(session.keying_material){});
    EXPECT_STREQ(session.root_cert_path, "/r.pem");
    EXPECT_EQ(session.pass_phrase, "maple");
}

// Works at the edge of the limit. The first save leaves room for 10 bytes, so 11 more are one too
// many and are refused whole; 10 more then fill it exactly.
TEST(SessionRecord, HandshakeMessagesAreKeptToOneHandshakesWorth) {
    eaptls_session session;
    test::RecordingReporter reporter;
    const Bytes most(kEapTlsMaxHandshakeMessages - 10, 0x16);
    ASSERT_EQ(eaptls_save_handshake(session, most.data(), most.size()), 0);
    const Bytes more(11, 0x0E);
    EXPECT_EQ(eaptls_save_handshake(session, more.data(), more.size()), -1);
    EXPECT_EQ(session.handshake_messages.size(), most.size()) << "nothing of it is kept";
    EXPECT_EQ(reporter.allLines(), "(EAPTLS) Handshake messages beyond " +
                                       std::to_string(kEapTlsMaxHandshakeMessages) +
                                       " bytes refused\n");
    EXPECT_EQ(eaptls_save_handshake(session, more.data(), 10), 0) << "up to the bound exactly";
    EXPECT_EQ(session.handshake_messages.size(), kEapTlsMaxHandshakeMessages);
    // The largest server flight the method collects fits beside the client's messages.
    EXPECT_GE(kEapTlsMaxHandshakeMessages, kEapTlsMaxMessage + kEapTlsMaxCertificate);
}

} // namespace
} // namespace orv
