// The profile the connect dialog's Connect builds for a surveyed network,
// byte for byte. Reading the survey and placing the profile in the table are
// the shared code's (survey_record_test.cpp, profile_store_test.cpp); the
// dialog's whole Connect, as stored, is connect_network_dialog_test.cpp's.
#include "applet/connect_profile.h"
#include "tests/support/stored_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using orv::test::ProfileRecordBytes;

struct BuildCase {
    const char* name;
    std::uint8_t type;
    const char* ssid;
    std::uint8_t privacy;
    Bytes key;
    bool ieee8021x;
    Bytes expected;
};

const Bytes kKey64 = {0x01, 0x02, 0x03, 0x04, 0x05};
const Bytes kKey128 = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                       0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};

const BuildCase kBuildCases[] = {
    // Bits 0 (WEP), 2 (automatic switching), 3 (access point).
    {"Wep64AccessPoint", 1, "OrvSecure", 1, kKey64, false,
     ProfileRecordBytes("OrvSecure", 0x000D, kKey64)},
    {"Wep128AccessPoint", 1, "OrvLegacy", 1, kKey128, false,
     ProfileRecordBytes("OrvLegacy", 0x000D, kKey128)},
    {"Wep128AdHoc", 0, "Cell", 1, kKey128, false, ProfileRecordBytes("Cell", 0x0005, kKey128)},
    // Without WEP: bit 0 clear, no lengths, empty slots.
    {"OpenAccessPoint", 1, "OrvOffice", 0, {}, false, ProfileRecordBytes("OrvOffice", 0x000C, {})},
    {"OpenWith8021x", 1, "OrvLab", 0, {}, true, ProfileRecordBytes("OrvLab", 0x001C, {})},
    // A key given for an open network is not stored.
    {"OpenIgnoresAKey", 1, "Guest", 0, kKey64, false, ProfileRecordBytes("Guest", 0x000C, {})},
};

class BuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, ProfileBytesFieldByField) {
    const BuildCase& c = GetParam();
    const SurveyNetwork network{.networkType = c.type, .ssid = c.ssid, .privacy = c.privacy};
    const WirelessProfile profile = ConnectProfile(network, c.key, c.ieee8021x);
    const auto bytes = EncodeProfile(profile);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BuildTest, testing::ValuesIn(kBuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
