// The EAP core and EAP-MD5: packets in, Responses and results out, byte for byte.
#include "eaptls/session.h"
#include "orvlib/layout.h"
#include "platform/foundation/machine_root.h"
#include "platform/foundation/suite_keys.h"
#include "platform/win32/reg_key.h"
#include "supplicant/eap.h"
#include "supplicant/eap_md5.h"
#include "supplicant/eap_tls.h"
#include "supplicant/supplicant.h"
#include "tests/support/temp_root.h"
#include "tests/unit/supplicant_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using orv::test::Bytes;

// Takes two digits at a time, so "0207" gives 0x02 and 0x07. A single digit left at the end is
// ignored, and a pair that does not start as a number makes std::stoul throw.
Bytes hexBytes(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One EAP context with the variables it works on and a scripted user. The entity is given these
// very variables: a test that sets suppStatus or stop changes what the next decode does, and
// receivedId is read back from here. They must therefore live as long as the entity.
struct Core {
    std::atomic<int> suppStatus{0};
    std::atomic<int> eapFail{0};
    // An identifier is one byte, so 256 equals none that a packet can carry.
    int previousId = 256;
    int receivedId = 256;
    std::atomic<int> stop{0};
    EapEntity entity{suppStatus, eapFail, previousId, receivedId, stop};
    orv::test::ScriptedUi ui;

    // Selecting a method prints lines, which are captured and dropped here. gtest allows only one
    // capture of stdout at a time, so a test must create its Core before it starts a capture of
    // its own.
    explicit Core(int type = EAP_TYPE_MD5) {
        entity.ui = &ui;
        testing::internal::CaptureStdout();
        eap_select_method(nullptr, "OV_Carrie", type, &entity);
        testing::internal::GetCapturedStdout();
    }

    // Decodes one packet; the Response (or empty) and the result.
    std::pair<Bytes, int> decode(const Bytes& packet) {
        // The decoder hands back a buffer that the caller must release with std::free. When there
        // is no Response the pointer stays null and the length 0, which gives an empty vector and
        // a free that does nothing.
        std::uint8_t* out = nullptr;
        int length = 0;
        const int result = eap_decode_packet(packet.data(), static_cast<int>(packet.size()), &out,
                                             &length, &entity);
        Bytes response(out, out + length);
        std::free(out);
        return {response, result};
    }
};

// Builds a Request of type 4: code, identifier, two length bytes, type, one byte for the
// challenge's size, the challenge, then the sender's name. The size byte limits the challenge to
// 255 bytes.
Bytes md5Request(std::uint8_t id, const Bytes& challenge, const std::string& name = "") {
    // The 6 covers everything before the challenge, so 16 challenge bytes without a name give a
    // length of 22.
    const std::size_t length = 6 + challenge.size() + name.size();
    Bytes packet{1,
                 id,
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length),
                 4,
                 static_cast<std::uint8_t>(challenge.size())};
    packet.insert(packet.end(), challenge.begin(), challenge.end());
    packet.insert(packet.end(), name.begin(), name.end());
    return packet;
}

// The Response is code 2, the Request's identifier 7, length 8 (a 5-byte header and three
// letters), type 1 and then "abc". The password stays in the entity for the later challenge, while
// the copy in the dialog's credentials is emptied.
TEST(EapCore, IdentityRequestIsAnsweredWithTheDialogsUserName) {
    Core core;
    const auto [response, result] = core.decode({0x01, 0x07, 0x00, 0x05, 0x01});
    EXPECT_EQ(result, EAP_RESULT_IDENTITY);
    EXPECT_EQ(response, hexBytes("0207000801616263"));
    EXPECT_EQ(core.receivedId, 7);
    EXPECT_EQ(core.ui.dialogs, 1);
    EXPECT_STREQ(core.entity.password, "secret");
    EXPECT_STREQ(core.entity.userName, "abc");
    EXPECT_EQ(core.entity.credentials->password, "") << "the dialog's copy is wiped";
}

// The result still says that an identity request was handled; only the empty Response shows that
// nothing is to be sent.
TEST(EapCore, CancelledDialogSendsNoIdentity) {
    Core core;
    core.ui.cancel = true;
    const auto [response, result] = core.decode({0x01, 0x02, 0x00, 0x05, 0x01});
    EXPECT_EQ(result, EAP_RESULT_IDENTITY);
    EXPECT_TRUE(response.empty());
}

TEST(EapCore, StopWhileTheDialogIsUpGivesFive) {
    Core core;
    // Set before the call, because the scripted dialog returns at once: when it does, stop is
    // already raised.
    core.stop = 1;
    EXPECT_EQ(core.decode({0x01, 0x02, 0x00, 0x05, 0x01}).second, EAP_RESULT_STOPPED);
}

// The first request asks the user. With suppStatus at 1 the next one is answered from the kept
// name under its own identifier, 9. Once suppStatus is 0 and a Failure has arrived, the dialog is
// shown again.
TEST(EapCore, WhileAuthorizedTheIdentityIsReusedWithoutADialog) {
    Core core;
    core.decode({0x01, 0x01, 0x00, 0x05, 0x01});
    core.suppStatus = 1;
    const auto [response, result] = core.decode({0x01, 0x09, 0x00, 0x05, 0x01});
    EXPECT_EQ(result, EAP_RESULT_IDENTITY);
    EXPECT_EQ(response, hexBytes("0209000801616263"));
    EXPECT_EQ(core.ui.dialogs, 1);
    core.suppStatus = 0;
    core.decode({0x04, 0x09, 0x00, 0x04}); // the authenticator's Failure
    core.decode({0x01, 0x0A, 0x00, 0x05, 0x01});
    EXPECT_EQ(core.ui.dialogs, 2) << "after a failure the dialog comes again";
}

// What a person typing slowly meets: the authenticator resends its request
// while the dialog is up, or restarts the exchange; the queued requests are
// answered once the dialog closes, and the user is asked once.
struct SlowUserRow {
    const char* name;
    bool cancel;            // the user cancels the dialog
    std::vector<Bytes> requests;
    std::vector<Bytes> responses; // per request; empty: nothing sent
    int dialogs;
};

// The six-byte entries are only the start of a challenge's answer: code 2, identifier 8, length
// 0x0019 = 25, type 4 and digest size 16. The 25 bytes are that header of 6, the digest of 16 and
// the three letters of "abc". The last two rows differ in the identifier alone: after a cancel, a
// repeat of 7 asks nobody, but a new request 8 opens a second dialog.
const SlowUserRow kSlowUserRows[] = {
    {"identity_resent_while_the_dialog_was_up", false,
     {{0x01, 0x07, 0x00, 0x05, 0x01}, {0x01, 0x07, 0x00, 0x05, 0x01}, {0x01, 0x07, 0x00, 0x05, 0x01}},
     {hexBytes("0207000801616263"), hexBytes("0207000801616263"), hexBytes("0207000801616263")},
     1},
    {"exchange_restarted_before_the_answer", false,
     {{0x01, 0x07, 0x00, 0x05, 0x01}, {0x01, 0x08, 0x00, 0x05, 0x01}},
     {hexBytes("0207000801616263"), hexBytes("0208000801616263")},
     1},
    {"challenge_resent", false,
     {{0x01, 0x07, 0x00, 0x05, 0x01}, md5Request(0x08, hexBytes("00112233445566778899aabbccddeeff")),
      md5Request(0x08, hexBytes("00112233445566778899aabbccddeeff"))},
     {hexBytes("0207000801616263"),
      hexBytes("020800190410"), hexBytes("020800190410")},
     1},
    {"cancelled_and_resent", true,
     {{0x01, 0x07, 0x00, 0x05, 0x01}, {0x01, 0x07, 0x00, 0x05, 0x01}},
     {{}, {}},
     1},
    {"cancelled_then_a_new_exchange_asks_again", true,
     {{0x01, 0x07, 0x00, 0x05, 0x01}, {0x01, 0x08, 0x00, 0x05, 0x01}},
     {{}, {}},
     2},
};

class SlowUser : public testing::TestWithParam<SlowUserRow> {};

// Feeds one context all requests of a row in turn, then compares each Response and the number of
// dialogs shown. The state kept between the requests is what is being tested.
TEST_P(SlowUser, OneDialogAndTheSameAnswerToTheSameRequest) {
    const SlowUserRow& row = GetParam();
    Core core;
    core.ui.cancel = row.cancel;
    // Comes after the Core is built, since its constructor captures stdout too.
    testing::internal::CaptureStdout();
    std::vector<Bytes> responses;
    for (const Bytes& request : row.requests)
        responses.push_back(core.decode(request).first);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(responses.size(), row.responses.size());
    for (std::size_t i = 0; i < responses.size(); ++i) {
        const Bytes& expected = row.responses[i];
        // A challenge's answer is compared by its header; the digest itself
        // is the same as the first answer's.
        if (expected.size() == 6) {
            ASSERT_GE(responses[i].size(), 6u) << "request " << i;
            EXPECT_EQ(Bytes(responses[i].begin(), responses[i].begin() + 6), expected) << i;
            // Index 1 is the first answer to the challenge in the row that has one, so the resent
            // challenge at index 2 must give identical bytes. A new row with challenges has to
            // keep its first one at that index.
            EXPECT_EQ(responses[i], responses[1]) << "request " << i;
        } else {
            EXPECT_EQ(responses[i], expected) << "request " << i;
        }
    }
    EXPECT_EQ(core.ui.dialogs, row.dialogs);
}

INSTANTIATE_TEST_SUITE_P(Rows, SlowUser, testing::ValuesIn(kSlowUserRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A Failure ends the exchange, so the same identity request and the same challenge must not get
// the stored answers any more. The second dialog supplies another password, and the new answer
// must equal the one of a context that has only ever known that password.
TEST(EapCore, AfterTheOutcomeARequestLikeTheLastIsAnsweredAfresh) {
    Core core;
    testing::internal::CaptureStdout();
    const Bytes challenge = md5Request(0x08, hexBytes("00112233445566778899aabbccddeeff"));
    core.decode({0x01, 0x07, 0x00, 0x05, 0x01});
    core.decode(challenge);
    core.decode({0x04, 0x08, 0x00, 0x04}); // refused: the user typed the wrong password
    // The first dialog has already been answered with the old password, so this takes effect only
    // at the second one.
    core.ui.password = "other";
    core.decode({0x01, 0x07, 0x00, 0x05, 0x01});
    const Bytes again = core.decode(challenge).first;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(core.ui.dialogs, 2);
    EXPECT_STREQ(core.entity.password, "other");
    ASSERT_EQ(again.size(), 25u); // header, digest and the user name
    // MD5(id, "other", challenge), not the answer with the refused password.
    Core fresh;
    // This context never saw the refused password, so its answer serves as the expected value for
    // the one above.
    fresh.ui.password = "other";
    testing::internal::CaptureStdout();
    fresh.decode({0x01, 0x07, 0x00, 0x05, 0x01});
    EXPECT_EQ(again, fresh.decode(challenge).first);
    testing::internal::GetCapturedStdout();
}

// Digests computed independently (Python hashlib) over identifier, password, challenge.
struct Md5Row {
    const char* name;
    std::uint8_t id;
    // A std::string, so that a row can build a password of 127 characters by repetition.
    std::string password;
    // Both this and the digest are written in hex and go through hexBytes.
    const char* challenge;
    const char* digest;
};

const Md5Row kMd5Rows[] = {
    {"plain", 0x07, "secret", "00112233445566778899aabbccddeeff",
     "15c1682eb7ac3daca85d727884af20a0"},
    {"zero_identifier_and_zero_challenge", 0x00, "pass", "0000000000",
     "4cabbd43efb78c199b9704f1c725c789"},
    {"empty_password", 0x42, "", "deadbeef", "323b8cbc0346a35f048bc4efdb0532ba"},
    {"longest_password", 0xFF, std::string(127, 'p'),
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627",
     "b27541cbf07bd0c9de83377783c72bc3"},
};

// The digest covers the identifier, the password and the challenge, in that order. The
// authenticator's name that follows the challenge takes no part in it, although every request here
// carries one.
TEST(EapMd5, ChallengeResponseMatchesAnIndependentMd5) {
    for (const Md5Row& row : kMd5Rows) {
        SCOPED_TRACE(row.name);
        Core core;
        core.ui.password = row.password;
        // The identity request comes first because its dialog is what gives the context the
        // password and the user name.
        core.decode({0x01, 0x01, 0x00, 0x05, 0x01});
        const auto [response, result] =
            core.decode(md5Request(row.id, hexBytes(row.challenge), "hostapd"));
        EXPECT_EQ(result, 0);
        // The length is 25: 4 bytes of header, the type, the digest size, 16 digest bytes and the
        // three letters of the name.
        Bytes expected{0x02, row.id, 0x00, 25, 0x04, 0x10};
        const Bytes digest = hexBytes(row.digest);
        expected.insert(expected.end(), digest.begin(), digest.end());
        expected.insert(expected.end(), {0x61, 0x62, 0x63});
        EXPECT_EQ(response, expected);
        EXPECT_EQ(core.entity.methodState, EAPCHAP_STATE_ANSWERED);
    }
}

struct OutcomeRow {
    const char* name;
    Bytes packet;
    // When true, an identity request is decoded first, so the dialog has been shown before the
    // outcome arrives.
    bool dialogRan;
    int result;
    // All message boxes in the order they must appear.
    std::vector<std::string> boxes;
};

// Two kinds of box are involved. Text carried by a Success is shown as it stands, even without a
// dialog: length 10 less the 4-byte header leaves "Welcom". The general outcome box appears only
// if a dialog ran. Text in a Failure is not shown, and in the padded row the length field of 4
// keeps the zero bytes behind it from being taken for text.
TEST(EapMd5, SuccessAndFailure) {
    const OutcomeRow rows[] = {
        {"success_4", {0x03, 0x01, 0x00, 0x04}, true, 3, {"EAP Message: Authentication Success"}},
        {"success_10",
         {0x03, 0x01, 0x00, 0x0A, 'W', 'e', 'l', 'c', 'o', 'm'},
         true,
         3,
         {"CHAP Authentication Success:: Welcom", "EAP Message: Authentication Success"}},
        {"success_markup_is_plain",
         {0x03, 0x01, 0x00, 0x07, '<', 'b', '>'},
         false,
         3,
         {"CHAP Authentication Success:: <b>"}},
        {"failure",
         {0x04, 0x01, 0x00, 0x06, 'n', 'o'},
         true,
         4,
         {"EAP Authentication: Authentication Failure"}},
        {"failure_no_dialog", {0x04, 0x01, 0x00, 0x04}, false, 4, {}},
        {"success_padded_frame", {0x03, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0}, false, 3, {}},
    };
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.name);
        Core core;
        if (row.dialogRan)
            core.decode({0x01, 0x01, 0x00, 0x05, 0x01});
        const auto [response, result] = core.decode(row.packet);
        EXPECT_EQ(result, row.result);
        EXPECT_TRUE(response.empty());
        EXPECT_EQ(core.ui.boxes, row.boxes);
        // The outcome box comes once per dialog.
        core.ui.boxes.clear();
        core.decode(row.packet);
        // The box with the Success's own text may come again, and it does not contain "EAP"; only
        // the outcome box is barred from repeating.
        for (const auto& box : core.ui.boxes)
            EXPECT_EQ(box.find("EAP"), std::string::npos) << box;
    }
}

// One packet with the result and the output it must cause. The result alone would not do, as many
// rows share -1 or 0.
struct LineRow {
    const char* name;
    Bytes packet;
    int result;
    const char* line; // a substring of the diagnostic output
};

// Gives each packet to a new context that has seen no identity request. Broken packets return -1;
// a notification, a NAK and an unknown code return 0. None of them may produce a Response, and the
// printed line shows which check caught the packet.
TEST(EapCore, ResultsAndLinesForEveryKindOfPacket) {
    const LineRow rows[] = {
        {"empty", {}, -1, "Truncated EAP packet"},
        {"three_bytes", {0x01, 0x01, 0x00}, -1, "Truncated EAP packet"},
        {"length_beyond_bytes", {0x01, 0x01, 0x00, 0x09, 0x01}, -1, "does not fit"},
        {"length_below_header", {0x03, 0x01, 0x00, 0x02}, -1, "does not fit"},
        {"request_without_type", {0x01, 0x01, 0x00, 0x04}, -1, "without a type"},
        {"notification", {0x01, 0x01, 0x00, 0x07, 0x02, 'h', 'i'}, 0, "Received EAP Notify\n"},
        {"nak", {0x01, 0x01, 0x00, 0x06, 0x03, 0x04}, 0, "Received EAP NAK\n"},
        {"unsupported_type", {0x01, 0x01, 0x00, 0x05, 0x05}, -1, "Unsupported EAP type\n"},
        // With EAP-MD5 selected, the EAP-TLS handler gets the whole packet:
        // its first byte (the code, 1) is no EAP-TLS flags value.
        {"tls_gets_the_whole_packet",
         {0x01, 0x01, 0x00, 0x06, 0x0D, 0x20},
         -1,
         "(EAPTLS) Recieved packet with incorrect flags!\n"},
        {"response", {0x02, 0x01, 0x00, 0x05, 0x01}, -1, "received EAP_RESPONSE packet -- error\n"},
        {"unknown_code", {0x09, 0x01, 0x00, 0x04}, 0, "Unknown EAP code type\n"},
        {"md5_value_size_beyond_length",
         {0x01, 0x01, 0x00, 0x08, 0x04, 0x10, 1, 2},
         -1,
         "Malformed MD5-Challenge"},
        {"md5_without_value_size", {0x01, 0x01, 0x00, 0x05, 0x04}, -1, "Malformed MD5-Challenge"},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.name);
        Core core;
        // Started after the Core exists, so the output holds only what this one packet printed.
        testing::internal::CaptureStdout();
        const auto [response, result] = core.decode(row.packet);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result);
        EXPECT_TRUE(response.empty());
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
    }
}

// Length fields whose two bytes differ: read high byte first, a swapped read
// would claim a length the packet does not have (or refuse one it has).
Bytes withLength(std::uint8_t high, std::uint8_t low, Bytes packet, std::size_t size) {
    // Bytes 2 and 3 hold the length field, so the packet passed in needs at least four bytes.
    packet[2] = high;
    packet[3] = low;
    // Pads with 'n' or cuts to the wanted size without touching the length field, so the claimed
    // and the real length can differ.
    packet.resize(size, 'n');
    return packet;
}

// Each pair of rows has the same number of bytes and swaps the two length bytes. Read high byte
// first, 0x0105 is 261 and fits, while 0x0501 is 1281 and does not. A decoder that swapped the
// bytes would give exactly the opposite results.
TEST(EapCore, LengthFieldsAreReadHighByteFirst) {
    // 6 + 16 + 256 = 278 bytes, which is 0x0116, so the two bytes of the length differ here as
    // well.
    const Bytes md5 = md5Request(7, Bytes(16, 0x5A), std::string(256, 'n'));
    const LineRow rows[] = {
        {"eap_0x0105_in_261_bytes", withLength(0x01, 0x05, {0x01, 0x01, 0, 0, 0x02}, 261), 0,
         "Received EAP Notify\n"},
        {"eap_0x0501_in_261_bytes", withLength(0x05, 0x01, {0x01, 0x01, 0, 0, 0x02}, 261), -1,
         "EAP length 1281 does not fit the 261 bytes"},
        {"md5_0x0116_in_278_bytes", withLength(0x01, 0x16, md5, 278), 0, ""},
        {"md5_0x1601_in_278_bytes", withLength(0x16, 0x01, md5, 278), -1,
         "EAP length 5633 does not fit"},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.name);
        Core core;
        testing::internal::CaptureStdout();
        const auto [response, result] = core.decode(row.packet);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result);
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        // Byte 4 is the type. Only the MD5 row whose length fits gets this far, and its Response
        // must carry a correct length of its own.
        if (row.packet[4] == EAP_TYPE_MD5 && result == 0) {
            // 16 and the digest after the 5-byte header (no user name yet).
            ASSERT_EQ(response.size(), 22u);
            // 22 is the 4-byte header, the type, the size byte and the 16-byte digest. No identity
            // was requested, so no name follows.
            EXPECT_EQ(response[2] << 8 | response[3], 22);
        }
    }
}

// Any code and type, with length fields below, at and beyond the bytes received.
TEST(EapCore, AnyCodeTypeAndLengthField) {
    // One context takes all the packets, so state left by one packet, such as a stored answer or a
    // changed status, carries over into the next.
    Core core;
    // A name of 40 letters makes Responses longer than the requests, so a length copied from the
    // request would be noticed.
    core.ui.user = std::string(40, 'u');
    testing::internal::CaptureStdout();
    for (const int code : {0, 1, 2, 3, 4, 5, 255}) {
        for (int type = 0; type < 256; ++type) {
            // If the type is MD5 the first byte is a challenge size of 16, followed by sixteen
            // bytes of challenge and one letter of a name. For other types it is merely data.
            const Bytes body{0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 'n'};
            // With its 5 leading bytes and the 18 of the body, each packet has 23 bytes. So 23
            // fits exactly, 24 is the first length beyond the end, and 3 is below the 4-byte
            // header.
            for (const int field : {0, 3, 4, 5, 6, 23, 24, 25, 0xFFFF}) {
                Bytes packet{static_cast<std::uint8_t>(code), 9,
                             static_cast<std::uint8_t>(field >> 8),
                             static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(type)};
                packet.insert(packet.end(), body.begin(), body.end());
                const auto [response, result] = core.decode(packet);
                // A length shorter than the packet is allowed, the bytes after it being padding;
                // only a length under 4 or past the end has to fail.
                const bool fits = field >= 4 && field <= static_cast<int>(packet.size());
                if (!fits) {
                    EXPECT_EQ(result, -1);
                }
                // Whatever the packet was, a Response that is sent must be code 2 with the
                // request's identifier 9 and a length field equal to its real size.
                if (!response.empty()) {
                    EXPECT_EQ(response[0], 2);
                    EXPECT_EQ(response[1], 9);
                    EXPECT_EQ(response[2] << 8 | response[3], static_cast<int>(response.size()));
                }
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

// Both refusals print the same line and leave the method type at 0, so a failed selection does not
// leave a half-chosen method behind.
TEST(EapCore, UnknownMethodTypeIsRefusedAtSelection) {
    std::atomic<int> supp{0}, stop{0}, fail{0};
    int prev = 0, recv = 0;
    // The order is status, fail, previous identifier, received identifier, stop. The integers have
    // alike types, so the compiler would not notice if two were swapped.
    EapEntity entity(supp, fail, prev, recv, stop);
    testing::internal::CaptureStdout();
    EXPECT_EQ(eap_select_method(nullptr, "x", 5, &entity), -1);
    EXPECT_EQ(eap_select_method(nullptr, "x", 99, &entity), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Error:]Unknown Authentication Type\n[Error:]Unknown Authentication Type\n");
    EXPECT_EQ(entity.methodType, 0);
}

// Selecting type 4 must run the initialiser, which shows in the printed lines, and must store the
// type and the network's name. The configuration path names no real file, and selection still
// returns 0.
TEST(EapCore, MethodSelectionRunsTheInitialiser) {
    std::atomic<int> supp{0}, stop{0}, fail{0};
    int prev = 0, recv = 0;
    EapEntity entity(supp, fail, prev, recv, stop);
    testing::internal::CaptureStdout();
    EXPECT_EQ(eap_select_method("/no/file", "Lab", 4, &entity), 0);
    // The whole output is compared, so an extra line fails as well. The prompt at its end has no
    // newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(EAPCHAP) Changed state to 0\nInitilizae EAP-CHAP protocol...\n"
              "Please provide the password for private keys: ");
    EXPECT_EQ(entity.methodType, 4);
    EXPECT_STREQ(entity.networkName, "Lab");
}

// EAP-TLS selected: its initialiser gives the context a session of its own
// with the user's pass phrase setting and the suite's certificate directory,
// and a Success counts only once that session's handshake has completed.
TEST(EapCoreTls, SelectionGivesTheContextItsOwnSession) {
    orv::test::TempRoot root;
    // The pass phrase has to be in the registry before the method is selected, because the session
    // is expected to hold it as soon as selection returns.
    ASSERT_EQ(orv::RegKey::create(HKEY_CURRENT_USER, orv::suite::kKey)
                  .setString(orv::suite::kPassPhrase, "maple"),
              ERROR_SUCCESS);
    std::atomic<int> supp{0}, stop{0}, fail{0};
    int prev = 0, recv = 0;
    EapEntity entity(supp, fail, prev, recv, stop);
    testing::internal::CaptureStdout();
    EXPECT_EQ(eap_select_method("/no/file", "Lab", EAP_TYPE_TLS, &entity), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(EAPTLS) Changed state to 0\nInitilizae EAP-TLS protocol...\n"
              "(EAPTLS) Initialized TLS Successfully!\n");
    EXPECT_EQ(entity.methodType, EAP_TYPE_TLS);
    // Stops the test here if there is no session, since the checks that follow read through the
    // pointer.
    ASSERT_TRUE(eaptls_context_session(&entity));
    EXPECT_EQ(eaptls_context_session(&entity)->pass_phrase, "maple");
    EXPECT_STREQ(eaptls_context_session(&entity)->network_name, "Lab");
    EXPECT_STREQ(eaptls_context_session(&entity)->config_path, "/no/file");
    EXPECT_EQ(eaptls_context_session(&entity)->trusted_cert_dir,
              (orv::machineRoot() / "certs").string());

    // The context ends: the session, and its secrets, go.
    eaptls_context_session(&entity)->master_secret.fill(0xAA);
    eap_end_method(&entity);
    EXPECT_FALSE(eaptls_context_session(&entity));
}

// Outcome packets are only a header: code, identifier and a length of 4, with no type byte.
const Bytes kSuccess{0x03, 0x07, 0x00, 0x04};
const Bytes kFailure{0x04, 0x07, 0x00, 0x04};

// The Success's result and whether it was reported as ignored.
std::pair<int, bool> successResult(Core& core) {
    // Starts a capture of its own, so callers must not have one running.
    testing::internal::CaptureStdout();
    const int result = core.decode(kSuccess).second;
    const bool ignored =
        testing::internal::GetCapturedStdout().find(
            "(EAPTLS) EAP Success before the handshake completed; ignored\n") != std::string::npos;
    return {result, ignored};
}

// Puts a session in the state a finished handshake would leave, without exchanging any TLS
// messages. Both fields are set together so that the session does not contradict itself.
void markComplete(orv::eaptls_session& session) {
    session.state = orv::EapTlsState::Finished;
    session.handshake_complete = true;
}

// The same Success is given twice. Before the handshake it is ignored with result 0; after it, it
// counts. A Failure in between is accepted at once, as it needs no handshake. No box appears
// because no dialog ran.
TEST(EapCoreTls, OutcomeCountsOnlyAfterTheHandshake) {
    orv::test::TempRoot root;
    Core core(EAP_TYPE_TLS);
    EXPECT_EQ(successResult(core), std::make_pair(0, true));
    EXPECT_EQ(core.decode(kFailure).second, EAP_RESULT_FAILURE);
    markComplete(*eaptls_context_session(&core.entity));
    EXPECT_EQ(successResult(core), std::make_pair(EAP_RESULT_SUCCESS, false));
    EXPECT_TRUE(core.ui.boxes.empty());
}

// Two contexts, as with two adapters: one's completed handshake never
// decides the other's Success.
TEST(EapCoreTls, EachContextJudgesASuccessByItsOwnHandshake) {
    orv::test::TempRoot root;
    Core first(EAP_TYPE_TLS);
    Core second(EAP_TYPE_TLS);
    ASSERT_TRUE(eaptls_context_session(&first.entity) && eaptls_context_session(&second.entity));
    EXPECT_NE(eaptls_context_session(&first.entity), eaptls_context_session(&second.entity));
    markComplete(*eaptls_context_session(&first.entity));
    // The context without a handshake is asked first, while the other one is already complete. A
    // completion flag shared by both would let this Success through.
    EXPECT_EQ(successResult(second), std::make_pair(0, true));
    EXPECT_EQ(successResult(first), std::make_pair(EAP_RESULT_SUCCESS, false));
}

// An Identity request begins a new authentication: a Success that answers the
// identity at once is not judged by the handshake completed before it.
TEST(EapCoreTls, AnIdentityRequestForgetsTheEarlierHandshake) {
    orv::test::TempRoot root;
    const auto config = root.path() / "supplicant.conf";
    std::FILE* file = std::fopen(config.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Each line of the file names the network, a key and its value. The name before the colon must
    // be the one passed to eap_select_method below.
    std::fputs("OV_Carrie:id = client\n", file);
    std::fclose(file);
    std::atomic<int> supp{1}, stop{0}, fail{0};
    int prev = 0, recv = 0;
    // No user interface is attached here, so the identity must come from the configuration file.
    EapEntity entity(supp, fail, prev, recv, stop);
    testing::internal::CaptureStdout();
    ASSERT_EQ(eap_select_method(config.c_str(), "OV_Carrie", EAP_TYPE_TLS, &entity), 0);
    markComplete(*eaptls_context_session(&entity));
    eaptls_context_session(&entity)->master_secret.fill(0xAA);
    std::uint8_t* out = nullptr;
    int length = 0;
    const Bytes identity{0x01, 0x09, 0x00, 0x05, 0x01};
    EXPECT_EQ(eap_decode_packet(identity.data(), 5, &out, &length, &entity), EAP_RESULT_IDENTITY);
    // The length 0x0B is 11: the 5-byte header and the six letters of "client".
    EXPECT_EQ(Bytes(out, out + length),
              (Bytes{0x02, 0x09, 0x00, 0x0B, 0x01, 'c', 'l', 'i', 'e', 'n', 't'}));
    // Released here because the next call uses the same pointer for its own result.
    std::free(out);
    EXPECT_EQ(eap_decode_packet(kSuccess.data(), 4, &out, &length, &entity), 0);
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("(EAPTLS) EAP Success before the handshake completed; ignored\n"),
              std::string::npos)
        << lines;
    // The session still exists after the identity request but is back in its initial state, so the
    // handshake marked above no longer counts.
    EXPECT_EQ(eaptls_context_session(&entity)->state, orv::EapTlsState::Initialised);
    EXPECT_EQ(eaptls_context_session(&entity)->master_secret,
              decltype(eaptls_context_session(&entity)->master_secret){});
}

// The same bytes are refused for their flags when EAP-MD5 is selected, as the handler then sees
// the whole packet. Here it gets the data from the type onwards, reads 0x20 as its flags and
// reports a start packet.
TEST(EapCoreTls, RequestsReachTheMethodAsTypeData) {
    orv::test::TempRoot root;
    Core core(EAP_TYPE_TLS);
    // No configuration file: the Start finds no settings and gets no Response.
    testing::internal::CaptureStdout();
    const auto [response, result] = core.decode({0x01, 0x02, 0x00, 0x06, 0x0D, 0x20});
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "(EAPTLS) Recieved eap-tls start packet\n"),
              std::string::npos);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(response.empty());
}

// The authentication thread: every EAPOL-Start it sends begins a new
// authentication, so a Success after it is judged afresh.
TEST(EapCoreTls, AnEapolStartForgetsTheEarlierHandshake) {
    orv::test::TempRoot root;
    const auto config = root.path() / "supplicant.conf";
    std::FILE* file = std::fopen(config.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("OV_Carrie:id = client\n", file);
    std::fclose(file);
    orv::test::FakeAdapter adapter;
    orv::test::ScriptedUi ui;
    CSupplicant supplicant(&adapter);
    supplicant.eapEntity.ui = &ui;
    // The supplicant takes its time from this value. The test moves it while the authentication
    // thread reads it, so it is atomic, and no real waiting is needed for a timeout.
    std::atomic<std::uint64_t> clock{0};
    supplicant.nowMs = [&] { return clock.load(); };
    const std::uint8_t* from = adapter.bssid;
    // Wraps an EAP packet in an Ethernet frame from the adapter's access point. Bytes 0 to 5 are
    // the destination, 6 to 11 the source, 12 and 13 the type 0x888E, 14 the version, 15 the EAPOL
    // type (0 for an EAP packet) and 16 and 17 the length. The EAP code is therefore at 18 and its
    // identifier at 19. The high length byte is fixed at 0, so the packet must be shorter than 256
    // bytes.
    auto frame = [from](const Bytes& eap) {
        Bytes bytes{0, 0, 0, 0, 0, 0, from[0], from[1], from[2], from[3], from[4], from[5],
                    0x88, 0x8E, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(eap.size())};
        bytes.insert(bytes.end(), eap.begin(), eap.end());
        return bytes;
    };
    testing::internal::CaptureStdout();
    ASSERT_EQ(supplicant.init_eapol("OV_Carrie", config.c_str(), EAP_TYPE_TLS), 0);
    // The number counts all frames sent so far: the first is the opening Start, the second the
    // identity, and the third the Start after the timeout.
    ASSERT_TRUE(adapter.waitSent(1));
    adapter.deliver(frame({0x01, 0x07, 0x00, 0x05, 0x01}));
    ASSERT_TRUE(adapter.waitSent(2)) << "the identity";
    // As if a handshake had completed since; the thread waits for a frame
    // and reads the session again only after the clock moves.
    markComplete(*eaptls_context_session(&supplicant.eapEntity));
    clock = 31000; // authWhile runs out: CONNECTING sends a new Start
    ASSERT_TRUE(adapter.waitSent(3));
    // Index 2 is the third frame, and byte 15 is its EAPOL type, where 1 means Start.
    EXPECT_EQ(adapter.sentFrames()[2][15], 0x01) << "an EAPOL-Start";
    adapter.deliver(frame(kSuccess));
    adapter.deliver(frame({0x01, 0x08, 0x00, 0x05, 0x01}));
    // Frames are handled in order: once the identity after the Success is
    // answered, the Success has been judged.
    auto answeredSecondIdentity = [&] {
        // Looks for a sent EAP packet with code 2 and identifier 8. The size is tested first
        // because shorter frames, such as a Start, have no byte 19.
        for (const Bytes& sent : adapter.sentFrames())
            if (sent.size() > 19 && sent[15] == 0x00 && sent[18] == 0x02 && sent[19] == 0x08)
                return true;
        return false;
    };
    // Three frames are accounted for, so the search goes on from the fourth. The loop also ends
    // when waitSent gives up, and the check after it then fails.
    for (std::size_t n = 4; !answeredSecondIdentity() && adapter.waitSent(n); ++n) {
    }
    ASSERT_TRUE(answeredSecondIdentity());
    // Cleanup comes before the checks below, so the output, the status and the session are judged
    // in their final state.
    EXPECT_EQ(supplicant.cleanup_eapol(), 1);
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("(EAPTLS) EAP Success before the handshake completed; ignored\n"),
              std::string::npos)
        << lines;
    // The line about the ignored Success is not enough by itself; this also rules out that the
    // thread went on to report success.
    EXPECT_EQ(lines.find("Authentication Succeeded"), std::string::npos) << lines;
    EXPECT_EQ(supplicant.suppStatus, 0) << "never authorized";
    EXPECT_FALSE(eaptls_context_session(&supplicant.eapEntity))
        << "the context's end wiped the session";
}

TEST(EapCore, BuildEapHeaders) {
    std::uint8_t out[16] = {};
    int length = 0;
    const std::uint8_t payload[] = {'a', 'b'};
    // The arguments are code, identifier, type, payload length and payload. The length written is
    // 7: a 4-byte header, the type and two bytes of payload.
    build_eap(2, 9, 1, 2, payload, out, &length);
    EXPECT_EQ(Bytes(out, out + length), (Bytes{2, 9, 0, 7, 1, 'a', 'b'}));
    testing::internal::CaptureStdout();
    // With type 0 and no payload the type byte is left out as well, so only the 4-byte header
    // remains, as a Success or Failure needs.
    build_eap(3, 4, 0, 0, nullptr, out, &length);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "base header chosen\n");
    EXPECT_EQ(Bytes(out, out + length), (Bytes{3, 4, 0, 4}));
}

TEST(EapMd5, OtherCodesAreRefusedByTheMethod) {
    Core core;
    // A pointer that is not null and a length that is not 0, so the checks below prove that a
    // refusal resets both. The pointer leads nowhere and must never be read or freed.
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(1);
    int length = 5;
    const std::uint8_t response[] = {2, 1, 0, 5, 4};
    EXPECT_EQ(eapchap_decode_packet(response, 5, &out, &length, &core.entity), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    // A null packet of length 0 must be refused with the same result before any byte is read.
    EXPECT_EQ(eapchap_decode_packet(nullptr, 0, &out, &length, &core.entity), -1);
}

} // namespace
