// EAPOL frames, their decoding and EAPOL-Key processing, byte for byte.
#include "tests/unit/supplicant_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using orv::test::Bytes;
using orv::test::FakeAdapter;
using orv::test::ScriptedUi;

// Drives a CSupplicant with raw Ethernet frames and compares the frames it builds, the results it
// returns, the text it prints and the variables it sets. A Context holds a supplicant wired to a
// fake adapter and UI; frameFromAp makes a frame from kAp to kStation, and withBodyLength then
// alters its length field and size. Context::decode passes the frame to eapol_decode_packet and
// hands back the response with the result. Key frames take two steps: decoding keeps the frame and
// sets rxKey, and a later eapol_process_key call works on what was kept.
constexpr std::uint8_t kAp[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr std::uint8_t kStation[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// The supplicant is given the adapter's address, so the adapter is declared first: it is
// constructed before the supplicant and destroyed after it.
struct Context {
    FakeAdapter adapter;
    ScriptedUi ui;
    CSupplicant supplicant{&adapter};

    Context() {
        supplicant.eapEntity.ui = &ui;
        std::memcpy(supplicant.ownAddress, kStation, 6);
        // Whatever selecting the method prints is captured and dropped, so it can't mix with the
        // output a test captures later.
        testing::internal::CaptureStdout();
        eap_select_method(nullptr, "OV_Carrie", EAP_TYPE_MD5, &supplicant.eapEntity);
        testing::internal::GetCapturedStdout();
    }
    std::pair<Bytes, int> decode(const Bytes& frame) {
        // A call that gives no response may leave both untouched; the null pointer and zero length
        // then make an empty Bytes, and free accepts the null.
        std::uint8_t* out = nullptr;
        int length = 0;
        const int result = supplicant.eapol_decode_packet(
            frame.data(), static_cast<int>(frame.size()), &out, &length);
        Bytes response(out, out + length);
        // The decoder hands over a malloc'ed buffer, so it is copied first and then released here.
        std::free(out);
        return {response, result};
    }
};

// The 18 bytes before the body are two addresses, the EtherType 88 8E, version, type and a
// big-endian body length. A body of 261 bytes (0x0105) gets the length bytes 01 05.
Bytes frameFromAp(std::uint8_t type, const Bytes& body) {
    Bytes frame(kStation, kStation + 6);
    frame.insert(frame.end(), kAp, kAp + 6);
    frame.insert(frame.end(), {0x88, 0x8E, 0x01, type, static_cast<std::uint8_t>(body.size() >> 8),
                               static_cast<std::uint8_t>(body.size())});
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The destination comes first on the wire, so a frame from the supplicant is header(kAp,
// kStation), the reverse of what frameFromAp writes.
Bytes header(const std::uint8_t* to, const std::uint8_t* from) {
    Bytes bytes(to, to + 6);
    bytes.insert(bytes.end(), from, from + 6);
    bytes.insert(bytes.end(), {0x88, 0x8E});
    return bytes;
}

TEST(EapolFrames, StartIsEighteenBytes) {
    Context context;
    std::memcpy(context.supplicant.destAddress, kAp, 6);
    int length = 0;
    std::uint8_t* frame = context.supplicant.build_eapol_start(&length);
    Bytes expected = header(kAp, kStation);
    // Version 1, type 1 and a zero body length: 14 + 4 gives the 18 bytes, with no padding added.
    expected.insert(expected.end(), {0x01, 0x01, 0x00, 0x00});
    EXPECT_EQ(Bytes(frame, frame + length), expected);
    EXPECT_EQ(length, 18);
    std::free(frame);
}

TEST(EapolFrames, ResponseFrameOfATenBytePacket) {
    Context context;
    std::memcpy(context.supplicant.destAddress, kAp, 6);
    const Bytes packet{2, 1, 0, 10, 4, 5, 6, 7, 8, 9};
    int length = 0;
    std::uint8_t* frame = context.supplicant.build_response_frame(0, packet.data(), 10, &length);
    Bytes expected = header(kAp, kStation);
    // The EAPOL length counts the packet alone, 0x0A for ten bytes, while the returned length
    // counts the whole frame: 18 + 10 = 28.
    expected.insert(expected.end(), {0x01, 0x00, 0x00, 0x0A});
    expected.insert(expected.end(), packet.begin(), packet.end());
    EXPECT_EQ(Bytes(frame, frame + length), expected);
    EXPECT_EQ(length, 28);
    std::free(frame);
}

TEST(EapolFrames, BuildEapolRefusesNoOutput) {
    Context context;
    EXPECT_EQ(context.supplicant.build_eapol(1, 1, 0, nullptr, nullptr), -1);
}

TEST(EapolDecode, IdentityRequestGivesAFramedResponseToItsSender) {
    Context context;
    const auto [response, result] = context.decode(frameFromAp(0, {0x01, 0x07, 0x00, 0x05, 0x01}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(context.supplicant.reqId, 1);
    // destAddress is not set in this test, so the kAp expected here can only come from the
    // request's source address. The EAP part is 4 header bytes, 1 type byte and the 3 bytes of the
    // identity, hence length 8 twice, and it repeats the request's identifier 7.
    Bytes expected = header(kAp, kStation);
    expected.insert(expected.end(),
                    {0x01, 0x00, 0x00, 0x08, 0x02, 0x07, 0x00, 0x08, 0x01, 'a', 'b', 'c'});
    EXPECT_EQ(response, expected);
}

struct DecodeRow {
    const char* name;
    Bytes frame;
    int result;
    // Text that has to occur somewhere in the output; other lines may surround it.
    const char* line;
    int reqAuth, reqId, eapSuccess, eapFail, rxKey;
};

TEST(EapolDecode, FramesSetTheMachineVariables) {
    // Seventeen bytes is one short of the 18-byte header. Such a frame is dropped with result 0,
    // whereas a full header with an empty EAP body gives -1. The key row's 44 body bytes are the
    // fewest a key frame needs, 48 with the EAPOL header.
    const DecodeRow rows[] = {
        {"seventeen_bytes", Bytes(17, 0), 0, "Truncated packet detected 17\n", 0, 0, 0, 0, 0},
        {"empty", {}, 0, "Truncated packet detected 0\n", 0, 0, 0, 0, 0},
        {"eap_of_length_0", frameFromAp(0, {}), -1, "Truncated EAP packet", 0, 0, 0, 0, 0},
        {"notification", frameFromAp(0, {1, 1, 0, 6, 2, 'x'}), 0, "Received EAP Notify", 1, 0, 0, 0,
         0},
        {"success", frameFromAp(0, {3, 1, 0, 4}), 0, "Authentication Succeeded\n", 0, 0, 1, 0, 0},
        {"failure", frameFromAp(0, {4, 1, 0, 4}), 0, "Failed to Authenticate\n", 0, 0, 0, 1, 0},
        {"start", frameFromAp(1, {}), -1, "Received an EAPOL-Start - error\n", 0, 0, 0, 0, 0},
        {"logoff", frameFromAp(2, {}), -1, "Received an EAPOL-logoff - error\n", 0, 0, 0, 0, 0},
        {"key", frameFromAp(3, Bytes(44, 0)), 0, "the new dst is 2:11:22:33:44:55\n", 0, 0, 0, 0,
         1},
        {"asf_alert", frameFromAp(4, {}), 0, "the new dst", 0, 0, 0, 0, 0},
        {"unknown_type", frameFromAp(9, {}), 0, "Unknown EAPOL Packet detected\n", 0, 0, 0, 0, 0},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        Context context;
        // Starts at 1 so that the failure row can show it being cleared to 0.
        context.supplicant.suppStatus = 1;
        testing::internal::CaptureStdout();
        const auto [response, result] = context.decode(row.frame);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result);
        EXPECT_TRUE(response.empty());
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_EQ(context.supplicant.reqAuth, row.reqAuth);
        EXPECT_EQ(context.supplicant.reqId, row.reqId);
        EXPECT_EQ(context.supplicant.eapSuccess, row.eapSuccess);
        EXPECT_EQ(context.supplicant.eapFail, row.eapFail);
        EXPECT_EQ(context.supplicant.rxKey, row.rxKey);
        // An EAP identifier is one byte, 0 to 255, so a previousId of 256 matches no identifier
        // that can arrive next.
        if (row.eapFail) {
            EXPECT_EQ(context.supplicant.suppStatus, 0);
            EXPECT_EQ(context.supplicant.previousId, 256);
        }
    }
}

// The frame with its EAPOL body length field set, then cut or padded to size.
Bytes withBodyLength(Bytes frame, std::uint8_t high, std::uint8_t low, std::size_t size) {
    // Offsets 16 and 17 follow the 14 Ethernet bytes, the version and the type. They are written
    // before the resize, so the frame passed in needs at least 18 bytes.
    frame[16] = high;
    frame[17] = low;
    frame.resize(size, 0x00);
    return frame;
}

struct BodyRow {
    const char* name;
    Bytes frame;
    int result;
    const char* line;
    int reqAuth, reqId;
    // Whether the sender became destAddress. A frame refused for its EAPOL length must leave the
    // address alone; one refused later, for its EAP length, has already changed it.
    bool newDestination;
};

// The EAPOL body length bounds the EAP packet: padding after the body is not
// part of it, and a frame that ends before its body is refused.
TEST(EapolDecode, TheBodyLengthBoundsThePacket) {
    const Bytes identity = frameFromAp(0, {0x01, 0x07, 0x00, 0x05, 0x01});
    // Its EAP length is 0x0105 = 261 but only five bytes are given; the rows pad it to 18 + 261 =
    // 279. Reading the EAPOL length bytes in the wrong order would turn 0x0105 into 0x0501 = 1281,
    // so the two 279-byte rows pin the byte order.
    const Bytes notification = frameFromAp(0, {0x01, 0x01, 0x01, 0x05, 0x02});
    const BodyRow rows[] = {
        {"padding_after_the_body", withBodyLength(identity, 0x00, 0x05, 60), 0, "the new dst", 0, 1,
         true},
        {"body_0x0105_in_279_bytes", withBodyLength(notification, 0x01, 0x05, 18 + 261), 0,
         "Received EAP Notify", 1, 0, true},
        {"body_0x0501_in_279_bytes", withBodyLength(notification, 0x05, 0x01, 18 + 261), 0,
         "EAPOL body of 1281 bytes does not fit the 279 bytes received; refused\n", 0, 0, false},
        {"frame_ends_before_the_body", withBodyLength(identity, 0x00, 0x06, 23), 0,
         "EAPOL body of 6 bytes does not fit the 23 bytes received; refused\n", 0, 0, false},
        {"body_shorter_than_the_eap_length", withBodyLength(identity, 0x00, 0x04, 60), -1,
         "EAP length 5 does not fit the 4 bytes received", 0, 0, true},
    };
    for (const BodyRow& row : rows) {
        SCOPED_TRACE(row.name);
        Context context;
        testing::internal::CaptureStdout();
        const auto [response, result] = context.decode(row.frame);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result);
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_EQ(context.supplicant.reqAuth, row.reqAuth);
        EXPECT_EQ(context.supplicant.reqId, row.reqId);
        EXPECT_EQ(std::memcmp(context.supplicant.destAddress, kAp, 6) == 0, row.newDestination);
        if (row.reqId) {
            Bytes expected = header(kAp, kStation);
            expected.insert(expected.end(),
                            {0x01, 0x00, 0x00, 0x08, 0x02, 0x07, 0x00, 0x08, 0x01, 'a', 'b', 'c'});
            EXPECT_EQ(response, expected);
        } else {
            EXPECT_TRUE(response.empty());
        }
    }
}

TEST(EapolDecode, AKeyFramesPaddingIsNotPartOfItsEapolPart) {
    Context context;
    testing::internal::CaptureStdout();
    // The frame is 14 + 48 + 12 = 74 bytes long, and the kept length must be 4 + 44 = 48: the 12
    // padding bytes are left out, and so is the Ethernet header.
    context.decode(withBodyLength(frameFromAp(3, Bytes(44, 0)), 0x00, 44, 14 + 48 + 12));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(context.supplicant.rxKey, 1);
    EXPECT_EQ(context.supplicant.rxEapolLength, 48);
}

TEST(EapolDecode, StopDuringTheDialogReturnsOne) {
    Context context;
    // Set before decoding, so the identity dialog finds the stop already requested. The result 1
    // is distinct from the 0 and -1 of the other decoding tests.
    context.supplicant.stopRequested = 1;
    EXPECT_EQ(context.decode(frameFromAp(0, {1, 1, 0, 5, 1})).second, 1);
}

// Every frame length the receive buffer can hold, the EAPOL and EAP length
// fields claiming far more: the decoder reads only what arrived.
TEST(EapolDecode, EveryFrameLengthUpToTheBuffer) {
    // One Context serves the whole loop, so each frame also meets whatever state the earlier ones
    // left.
    Context context;
    testing::internal::CaptureStdout();
    for (std::size_t size = 0; size <= kPacketCapacity; ++size) {
        for (const std::uint8_t type : {EAPOL_PACKET, EAPOL_KEY}) {
            // The vector holds exactly size bytes, so a read beyond the frame leaves the buffer,
            // where a memory checker can notice it.
            Bytes frame(size, 0xFF);
            const Bytes head = frameFromAp(type, {0x01, 0x01, 0xFF, 0xFF, 0x04, 0xFF});
            // The head is 18 + 6 = 24 bytes. Smaller sizes cut it off, even inside the addresses;
            // larger ones keep 0xFF after it.
            std::copy_n(head.begin(), std::min(size, head.size()), frame.begin());
            const auto [response, result] = context.decode(frame);
            EXPECT_TRUE(result == -1 || result == 0) << size;
            EXPECT_TRUE(response.empty()) << size;
            // Called after EAP frames and refused frames too, so it has to cope with no usable key
            // frame being there. Its result is not checked.
            context.supplicant.eapol_process_key();
        }
    }
    testing::internal::GetCapturedStdout();
}

struct KeyRow {
    const char* name;
    // Counts the 4 EAPOL header bytes, so the body built below is 4 shorter: 48 means 44 bytes,
    // and 61 leaves 13 for key material.
    int eapolLength;
    int result;
    const char* output;
};

TEST(EapolKey, SignatureCheckedAndNoKeyInstalled) {
    Bytes iv;
    for (int i = 0; i < 16; ++i)
        iv.push_back(static_cast<std::uint8_t>(i));
    const KeyRow rows[] = {
        {"too_short", 47, -1, ""},
        {"no_key_material", 48, -1,
         "the signature: \nthe iv: 0 1 2 3 4 5 6 7 8 9 a b c d e f \nFailed EAPOL key signature\n"},
        {"with_key", 61, -1,
         "the signature: \nthe iv: 0 1 2 3 4 5 6 7 8 9 a b c d e f \nFailed EAPOL key signature\n"},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        Context context;
        Bytes frame = frameFromAp(3, Bytes(static_cast<std::size_t>(row.eapolLength - 4), 0));
        // The IV starts 15 bytes into the EAPOL part: 4 header bytes, 1 descriptor type, 2 key
        // length and 8 replay counter. The 16 bytes end at offset 45, inside even the shortest
        // frame of 14 + 47 = 61.
        std::copy(iv.begin(), iv.end(), frame.begin() + 14 + 15);
        testing::internal::CaptureStdout();
        context.decode(frame);
        testing::internal::GetCapturedStdout();
        // A second capture, so the exact comparison below sees only what eapol_process_key prints
        // and not the decoder's lines.
        testing::internal::CaptureStdout();
        EXPECT_EQ(context.supplicant.eapol_process_key(), row.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.output);
    }
}

TEST(EapolKey, TheKeyFrameIsKeptUntilProcessed) {
    Context context;
    Bytes frame = frameFromAp(3, Bytes(44, 0));
    // The first IV byte, picked because the IV is printed: a kept copy shows 5a, while a pointer
    // into the overwritten frame would show ee.
    frame[14 + 15] = 0x5A;
    testing::internal::CaptureStdout();
    context.decode(frame);
    testing::internal::GetCapturedStdout();
    // The receive buffer is reused by the next read: the copy is unaffected.
    std::fill(frame.begin(), frame.end(), 0xEE);
    testing::internal::CaptureStdout();
    context.supplicant.eapol_process_key();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("the iv: 5a 0 "), std::string::npos);
}

} // namespace
