// The packet driver's rules as tables: which control code does what in each
// build, the OID request record and the answers, the packet filter, the
// EAPOL-Start frame and the wire messages between client and service.
#include "lanvox/association_frames.h"
#include "lanvox/ndis.h"
#include "lanvox/oid_answers.h"
#include "lanvox/packet_filter.h"
#include "platform/lanvox/device_io.h"
#include "platform/lanvox/lanvox_controls.h"
#include "platform/lanvox/lanvox_wire.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace orv::lanvox;

// Feeds the driver's functions from tables and hand-built byte buffers and compares their answers,
// with no driver, adapter or service running. bytes() and record() build the input; the table
// tests then loop over rows under SCOPED_TRACE, so that a failure names its row. The wire tests
// run in two directions: roundTrip() encodes a Message and decodes it again, while
// malformedMessages() supplies raw bytes that go straight into a StreamDecoder. Each test builds
// its own values, so the tests share no state and can run in any order.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// An OID request record as the adapter objects pass it: a 300-byte record
// with Length 100, of which Length + 11 (NT) or Length + 12 (9x) bytes go.
std::vector<std::uint8_t> record(std::uint32_t oid, std::size_t extra,
                                 std::vector<std::uint8_t> data = {}) {
    // The size is exactly what a build passes, for example 111 bytes with extra = 11: an 8-byte
    // header and 103 bytes behind it.
    std::vector<std::uint8_t> r(100 + extra, 0);
    for (int i = 0; i < 4; ++i) {
        // Both header fields are written low byte first, so 0x0D010101 becomes 01 01 01 0D.
        r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(oid >> (8 * i));
        r[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(100u >> (8 * i));
    }
    // std::copy does not grow the record, so data may hold at most 92 + extra bytes. The callers
    // here pass none and leave the data area zero.
    std::copy(data.begin(), data.end(), r.begin() + 8);
    return r;
}

// The two builds give the same number different meanings: 0x80000000 sets on NT but queries on 9x,
// and 0x80000004 the reverse. Routing with the wrong build would therefore turn a query into a
// set. NotProvided is kept apart from Invalid, and 0x80000001 shows that a code must match
// exactly, without its low bits being masked off.
TEST(LanvoxControls, EachBuildRoutesItsCodes) {
    const struct {
        std::uint32_t code;
        Action nt, nineX;
    } rows[] = {
        {0x80000000, Action::OidSet, Action::OidQuery},
        {0x80000004, Action::OidQuery, Action::OidSet},
        {0x80000008, Action::Reset, Action::OidQueryStatistics},
        {0x8000000C, Action::Invalid, Action::Reset},
        {0x80000010, Action::Invalid, Action::Receive},
        {0x80000014, Action::Invalid, Action::Send},
        {0x80000018, Action::Invalid, Action::Invalid},
        {0x8000001C, Action::Invalid, Action::Bind},
        {0x80000020, Action::Invalid, Action::Unbind},
        {0x80000038, Action::NotProvided, Action::NotProvided},
        {0x8000003C, Action::NotProvided, Action::NotProvided},
        {0x8000004C, Action::NotProvided, Action::NotProvided},
        {0x80000050, Action::Invalid, Action::Invalid},
        {0x00000000, Action::Invalid, Action::Invalid},
        {0x80000001, Action::Invalid, Action::Invalid},
    };
    for (const auto& row : rows) {
        // The trace prints the code in decimal, so 0x80000004 shows up as 2147483652.
        SCOPED_TRACE(row.code);
        EXPECT_EQ(routeControl(Build::NT, row.code), row.nt);
        EXPECT_EQ(routeControl(Build::Win9x, row.code), row.nineX);
    }
}

// The range is pinned from both sides by neighbouring values: 0x00010113 is out and the media
// connect status is in, 0x01010100 is in and 0x01010101 is out. An off-by-one at either end fails
// a row.
TEST(LanvoxControls, TheStatisticsCodeCarriesOneOidRange) {
    const struct {
        std::uint32_t oid;
        bool carried;
    } rows[] = {
        {ndis::OID_GEN_CURRENT_PACKET_FILTER, false}, // below the range
        {0x00010113, false},
        {ndis::OID_GEN_MEDIA_CONNECT_STATUS, true}, // where it begins
        {0x00020101, true},                         // general statistics
        {0x01010100, true},
        {0x01010101, false}, // the 802.3 OIDs: above it
        {ndis::OID_802_3_CURRENT_ADDRESS, false},
        {ndis::OID_802_11_BSSID, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.oid);
        EXPECT_EQ(inStatisticsRange(row.oid), row.carried);
    }
}

// The room for an answer is the output size less the 8-byte header, but never more than Length.
// With 111 bytes of output that is 103, cut to 100; with 14 it is 6. An output of 3 bytes must
// give 0, where a plain unsigned subtraction would wrap to a huge number.
TEST(LanvoxControls, OidRecordsOfBothBuildsLeaveRoomForTheAnswers) {
    const struct {
        const char* name;
        std::size_t extra;      // bytes passed beyond Length
        std::size_t outputSize; // the output buffer's size
        std::size_t room;
    } rows[] = {
        {"NT: Length + 11", 11, 111, 100},
        {"9x: Length + 12", 12, 112, 100},
        {"output smaller than Length", 12, 8 + 6, 6},
        {"output without room for data", 12, 8, 0},
        {"output smaller than the header", 12, 3, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = record(ndis::OID_802_11_SSID, row.extra);
        const auto parsed = parseOidRequest(r);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->oid, ndis::OID_802_11_SSID);
        EXPECT_EQ(parsed->length, 100u);
        // The buffer holds 103 or 104 bytes after the header, yet only the 100 that Length names
        // count as data.
        EXPECT_EQ(parsed->data.size(), 100u);
        EXPECT_EQ(oidAnswerRoom(*parsed, row.outputSize), row.room);
    }
    // A Length beyond the buffer: only what the buffer holds is data.
    auto shortRecord = record(ndis::OID_802_11_SSID, 0);
    // Twenty bytes less the 8-byte header leave 12 of data, although Length still says 100.
    shortRecord.resize(20);
    EXPECT_EQ(parseOidRequest(shortRecord)->data.size(), 12u);
    // Seven bytes are one short of the header, so there is no request at all, not an empty one.
    EXPECT_FALSE(parseOidRequest(bytes({1, 2, 3, 4, 5, 6, 7})));

    // An answer has the layout of a request: the OID, the data's length (6), both low byte first,
    // then the data.
    EXPECT_EQ(oidAnswerRecord(0x0D010101, bytes({1, 2, 3, 4, 5, 6})),
              bytes({0x01, 0x01, 0x01, 0x0D, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
}

// The NUL has to be among the first five bytes. What follows it is ignored, so '7', 0, 'x' gives
// "7". A lone NUL is a valid empty name, which differs from nullopt, the result when no NUL is
// found in time.
TEST(LanvoxControls, TheBindNameIsFourCharactersAndANul) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> input;
        std::optional<std::string> instance;
    } rows[] = {
        {"as the adapter object sends it", bytes({'0', '0', '0', '3', 0}), "0003"},
        {"shorter", bytes({'7', 0, 'x', 'x', 'x'}), "7"},
        {"empty", bytes({0}), ""},
        {"without a NUL", bytes({'0', '0', '0', '3'}), std::nullopt},
        {"five characters", bytes({'0', '0', '0', '0', '3', 0}), std::nullopt},
        {"no input", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseInstanceName(row.input), row.instance);
    }
}

TEST(LanvoxOids, QueriesAnswerFromTheAdapter) {
    AdapterView associated;
    associated.mediaConnected = true;
    associated.joined = true;
    associated.station = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    associated.bssid = {0x02, 0x4F, 0x56, 0x00, 0x01, 0x01};
    associated.ssid = "OrvOffice";
    // Only mediaConnected differs from associated, so the rows show that the connect status turns
    // to 1 while the BSSID is still answered.
    AdapterView alone = associated; // an ad hoc cell of its own: a BSSID, no peer
    alone.mediaConnected = false;
    // Everything but the station address keeps its default. The adapter can still tell its own
    // address here, but a BSSID query gets ERROR_NOT_READY.
    AdapterView apart;
    apart.station = associated.station;

    // The SSID answer has a fixed size of 36 bytes: a 4-byte length, here 9 for "OrvOffice", then
    // the name padded with zeros to 32. Without a network the same 36 bytes are all zero and the
    // query still succeeds.
    std::vector<std::uint8_t> ssidRecord = bytes({9, 0, 0, 0});
    ssidRecord.insert(ssidRecord.end(), associated.ssid.begin(), associated.ssid.end());
    ssidRecord.resize(36, 0);

    const struct {
        const char* name;
        std::uint32_t oid;
        // A reference, so the views must outlive the table, and a change made to one after this
        // point would show in its rows.
        const AdapterView& view;
        DWORD error;
        std::vector<std::uint8_t> answer;
    } rows[] = {
        {"connected", ndis::OID_GEN_MEDIA_CONNECT_STATUS, associated, 0, bytes({0, 0, 0, 0})},
        {"alone in a cell", ndis::OID_GEN_MEDIA_CONNECT_STATUS, alone, 0, bytes({1, 0, 0, 0})},
        {"disconnected", ndis::OID_GEN_MEDIA_CONNECT_STATUS, apart, 0, bytes({1, 0, 0, 0})},
        {"station", ndis::OID_802_3_CURRENT_ADDRESS, apart, 0,
         bytes({2, 0x11, 0x22, 0x33, 0x44, 0x55})},
        {"bssid", ndis::OID_802_11_BSSID, associated, 0, bytes({2, 0x4F, 0x56, 0, 1, 1})},
        {"bssid of a cell", ndis::OID_802_11_BSSID, alone, 0, bytes({2, 0x4F, 0x56, 0, 1, 1})},
        {"no bssid", ndis::OID_802_11_BSSID, apart, ERROR_NOT_READY, {}},
        {"ssid", ndis::OID_802_11_SSID, associated, 0, ssidRecord},
        {"no ssid", ndis::OID_802_11_SSID, apart, 0, std::vector<std::uint8_t>(36, 0)},
        {"filter", ndis::OID_GEN_CURRENT_PACKET_FILTER, apart, 0, bytes({0x0B, 0, 0, 0})},
        {"unknown", 0x00020101, associated, ERROR_NOT_SUPPORTED, {}},
        {"unknown 802.11", 0x0D010206, associated, ERROR_NOT_SUPPORTED, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The packet filter comes from the third argument, not from the view. The default is 0x0B:
        // directed (1), multicast (2) and broadcast (8).
        const OidAnswer answer = answerQuery(row.oid, row.view, ndis::kDefaultPacketFilter);
        EXPECT_EQ(answer.error, row.error);
        // A failed query must also leave the data empty, as the error rows expect.
        EXPECT_EQ(answer.data, row.answer);
    }
}

// What a supplicant learns of the association's EAPOL-Start: whether the
// driver sent it, and how long ago, in milliseconds (little-endian).
TEST(LanvoxOids, TheAssociationStartRecord) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        std::optional<milliseconds> sentAgo;
        std::vector<std::uint8_t> answer;
    } rows[] = {
        {"not sent by the driver", std::nullopt, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {"just now", milliseconds(0), bytes({1, 0, 0, 0, 0, 0, 0, 0})},
        {"2.5 s ago", milliseconds(2500), bytes({1, 0, 0, 0, 0xC4, 0x09, 0, 0})},
        {"beyond 32 bits", milliseconds(0x1'0000'0005LL),
         bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const OidAnswer answer = associationStartAnswer(row.sentAgo);
        EXPECT_EQ(answer.error, ERROR_SUCCESS);
        EXPECT_EQ(answer.data, row.answer);
        EXPECT_EQ(answer.data.size(), ndis::kAssociationStartRecordSize);
    }
    EXPECT_EQ(answerQuery(ndis::OID_ORV_ASSOCIATION_START, AdapterView{}, 0).error,
              ERROR_NOT_SUPPORTED)
        << "answered by the service, which knows what it sent, not from the adapter's view";
}

// A filter is taken whole or refused whole: 0x21 is denied, not trimmed to its permitted directed
// bit, and 0x1001 is not supported despite that same bit. The value is read from the first four
// bytes, so extra bytes are ignored and three bytes are an invalid parameter. Zero is accepted and
// turns all reception off.
TEST(LanvoxOids, OnlyThePacketFilterIsSet) {
    const struct {
        const char* name;
        std::uint32_t oid;
        std::vector<std::uint8_t> data;
        DWORD error;
        // The filter after the call; a refused set must leave the default 0x0B in place.
        std::uint32_t filter;
    } rows[] = {
        {"directed", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({1, 0, 0, 0}), 0, 0x01},
        {"with more bytes", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({0x0B, 0, 0, 0, 9, 9}), 0,
         0x0B},
        {"none", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({0, 0, 0, 0}), 0, 0},
        {"too short", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({1, 0, 0}),
         ERROR_INVALID_PARAMETER, 0x0B},
        {"token ring bits", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({1, 0x10, 0, 0}),
         ERROR_NOT_SUPPORTED, 0x0B},
        {"promiscuous", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({0x20, 0, 0, 0}),
         ERROR_ACCESS_DENIED, 0x0B},
        {"directed and promiscuous", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({0x21, 0, 0, 0}),
         ERROR_ACCESS_DENIED, 0x0B},
        {"all multicast", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({0x04, 0, 0, 0}),
         ERROR_ACCESS_DENIED, 0x0B},
        {"all local", ndis::OID_GEN_CURRENT_PACKET_FILTER, bytes({0x80, 0, 0, 0}),
         ERROR_ACCESS_DENIED, 0x0B},
        {"read-only", ndis::OID_GEN_MEDIA_CONNECT_STATUS, bytes({0, 0, 0, 0}), ERROR_NOT_SUPPORTED,
         0x0B},
        {"unknown", 0x0D010101, bytes({1, 2, 3, 4, 5, 6}), ERROR_NOT_SUPPORTED, 0x0B},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Started afresh for each row, since an accepted set overwrites it.
        std::uint32_t filter = ndis::kDefaultPacketFilter;
        EXPECT_EQ(applySet(row.oid, row.data, filter), row.error);
        EXPECT_EQ(filter, row.filter);
    }
}

TEST(LanvoxFilter, FramesPassByDestinationAndFilter) {
    const MacAddress station{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Fills the frame up to 60 bytes, a 14-byte header and 46 of payload. Source and type are just
    // 0x5A filler, so the outcome rests on the destination.
    const auto frameTo = [](std::vector<std::uint8_t> destination) {
        destination.resize(14 + 46, 0x5A);
        return destination;
    };
    const auto mine = frameTo(bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    // Differs from the station in the last byte only, so a comparison of fewer than six bytes
    // would let it through.
    const auto other = frameTo(bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0x56}));
    const auto broadcast = frameTo(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A group address, marked by the lowest bit of its first byte. Broadcast has that bit too, yet
    // the multicast rows expect it to be refused, so it must be told apart first.
    const auto pae = frameTo(bytes({0x01, 0x80, 0xC2, 0x00, 0x00, 0x03}));
    // Thirteen bytes, one short of an Ethernet header. It carries the station's address, but no
    // filter passes it, not even promiscuous.
    const auto runt = bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0, 0, 0, 0, 0x88});

    using namespace ndis;
    const struct {
        const char* name;
        std::uint32_t filter;
        bool mine, other, broadcast, group;
    } rows[] = {
        {"nothing", 0, false, false, false, false},
        {"directed", NDIS_PACKET_TYPE_DIRECTED, true, false, false, false},
        {"broadcast", NDIS_PACKET_TYPE_BROADCAST, false, false, true, false},
        {"multicast", NDIS_PACKET_TYPE_MULTICAST, false, false, false, true},
        {"all multicast", NDIS_PACKET_TYPE_ALL_MULTICAST, false, false, false, true},
        {"default", kDefaultPacketFilter, true, false, true, true},
        {"promiscuous", NDIS_PACKET_TYPE_PROMISCUOUS, true, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(passesFilter(row.filter, station, mine), row.mine);
        EXPECT_EQ(passesFilter(row.filter, station, other), row.other);
        EXPECT_EQ(passesFilter(row.filter, station, broadcast), row.broadcast);
        EXPECT_EQ(passesFilter(row.filter, station, pae), row.group);
        EXPECT_FALSE(passesFilter(row.filter, station, runt));
    }
}

// Two rules are tested side by side: isEapolFrame looks at the type alone, while mayBeSentBy also
// wants the station's own address as the source. A frame can thus be EAPOL and still not sendable.
TEST(LanvoxFilter, OnlyTheStationsEapolFramesAreLent) {
    const MacAddress station{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const auto frame = [](std::vector<std::uint8_t> source, std::vector<std::uint8_t> type) {
        std::vector<std::uint8_t> f = bytes({0x01, 0x80, 0xC2, 0x00, 0x00, 0x03});
        f.insert(f.end(), source.begin(), source.end());
        f.insert(f.end(), type.begin(), type.end());
        // Pads a plain frame from 14 to 18 bytes. The VLAN row already has 18: its tag sits at
        // offset 12, where the type is read, and the 88 8E at offset 16 must not count.
        f.resize(std::max<std::size_t>(f.size(), 18), 0x01);
        return f;
    };
    const auto mine = bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    const struct {
        const char* name;
        std::vector<std::uint8_t> frame;
        // The type is big-endian, 88 then 8E, so the swapped row fails both checks. The group
        // address row differs from the station only in the lowest bit of its first byte.
        bool eapol, sendable;
    } rows[] = {
        {"EAPOL from the station", frame(mine, {0x88, 0x8E}), true, true},
        {"EAPOL from another station",
         frame(bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0x56}), {0x88, 0x8E}), true, false},
        {"EAPOL from a group address",
         frame(bytes({0x03, 0x11, 0x22, 0x33, 0x44, 0x55}), {0x88, 0x8E}), true, false},
        {"IPv4", frame(mine, {0x08, 0x00}), false, false},
        {"ARP", frame(mine, {0x08, 0x06}), false, false},
        {"802.1X pre-authentication", frame(mine, {0x88, 0xC7}), false, false},
        {"EAPOL behind a VLAN tag", frame(mine, {0x81, 0x00, 0x00, 0x05, 0x88, 0x8E}), false,
         false},
        {"byte-swapped type", frame(mine, {0x8E, 0x88}), false, false},
        {"header cut short",
         bytes({0x01, 0x80, 0xC2, 0, 0, 3, 2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88}), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isEapolFrame(row.frame), row.eapol);
        EXPECT_EQ(mayBeSentBy(station, row.frame), row.sendable);
    }
}

// After the two addresses and the type come version 1, packet type 1 (Start) and a body length of
// 0. The frame ends there at 18 bytes, without padding to the Ethernet minimum.
TEST(LanvoxFilter, EapolStartGoesFromTheStationToThePaeGroup) {
    EXPECT_EQ(eapolStartFrame({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}),
              bytes({0x01, 0x80, 0xC2, 0x00, 0x00, 0x03, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88,
                     0x8E, 0x01, 0x01, 0x00, 0x00}));
}

Message roundTrip(const Message& m) {
    const auto wire = encode(m);
    EXPECT_FALSE(wire.empty());
    StreamDecoder decoder;
    // Arriving one byte at a time changes nothing.
    std::optional<Message> out;
    for (std::uint8_t b : wire) {
        // Checked before each further byte is fed, so a message that comes out before its last
        // byte fails here.
        EXPECT_FALSE(out);
        // The span covers the loop variable, which is gone after this pass, so the decoder has to
        // keep its own copy of the byte.
        decoder.feed(std::span(&b, 1));
        out = decoder.next();
    }
    EXPECT_TRUE(out);
    EXPECT_FALSE(decoder.broken());
    // If nothing was decoded, a default Message lets the caller go on to its comparisons instead
    // of reading an empty optional.
    return out.value_or(Message{});
}

TEST(LanvoxWire, EveryKindTravelsWhole) {
    Message open;
    open.kind = Kind::Open;
    open.id = 7;
    open.build = Build::Win9x;
    open.name = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    Message read;
    read.kind = Kind::Read;
    read.id = 8;
    read.capacity = 2400;
    Message write;
    write.kind = Kind::Write;
    write.id = 9;
    write.data = std::vector<std::uint8_t>(1514, 0x42);
    Message control;
    control.kind = Kind::Control;
    // The highest id, to show that all four bytes travel and that no value is reserved.
    control.id = 0xFFFFFFFF;
    control.code = 0x80000004;
    control.capacity = 111;
    control.data = record(ndis::OID_GEN_MEDIA_CONNECT_STATUS, 11);
    Message cancel;
    cancel.kind = Kind::Cancel;
    cancel.id = 8;
    Message reply;
    reply.kind = Kind::Reply;
    reply.id = 8;
    reply.status = ERROR_DEV_NOT_EXIST;
    reply.information = 3000;
    // Exactly the largest size allowed; one byte more is refused in the test for oversized fields.
    // The information field is carried as given and need not match the data's size.
    reply.data = std::vector<std::uint8_t>(kMaxData, 1);
    Message answer;
    answer.kind = Kind::Answer;
    answer.id = 8;
    answer.oid = ndis::OID_802_11_BSSID;
    answer.status = ERROR_NOT_READY;
    // Data beside an error status: the codec carries both and does not judge whether they fit
    // together.
    answer.data = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

    for (const Message& m : {open, read, write, control, cancel, reply, answer}) {
        SCOPED_TRACE(static_cast<int>(m.kind));
        const Message out = roundTrip(m);
        EXPECT_EQ(out.kind, m.kind);
        EXPECT_EQ(out.id, m.id);
        // Every field is compared for every kind, so one that a kind does not use must come out at
        // its default value.
        EXPECT_EQ(out.build, m.build);
        EXPECT_EQ(out.name, m.name);
        EXPECT_EQ(out.capacity, m.capacity);
        EXPECT_EQ(out.code, m.code);
        EXPECT_EQ(out.oid, m.oid);
        EXPECT_EQ(out.status, m.status);
        EXPECT_EQ(out.information, m.information);
        EXPECT_EQ(out.data, m.data);
    }
}

TEST(LanvoxWire, OversizedFieldsAreNotEncoded) {
    Message open;
    open.kind = Kind::Open;
    open.name = std::string(kMaxNameLength + 1, 'x');
    Message read;
    read.kind = Kind::Read;
    // A read carries no data, so here the capacity alone is what makes encode refuse.
    read.capacity = kMaxData + 1;
    Message write;
    write.kind = Kind::Write;
    write.data.resize(kMaxData + 1);
    for (const Message& m : {open, read, write})
        EXPECT_TRUE(encode(m).empty());
}

// Malformed messages, as raw bytes: every one breaks the stream.
std::vector<std::pair<const char*, std::vector<std::uint8_t>>> malformedMessages() {
    // From the third row on, the size agrees with the bytes present, so the break must come from
    // the kind or the body. The huge size in the second row has to break at once, not leave the
    // decoder waiting for the rest.
    return {
        {"size below the header", bytes({4, 0, 0, 0, 2, 1, 0, 0, 0})},
        {"size beyond the limit", bytes({0xFF, 0xFF, 0xFF, 0x7F, 2, 1, 0, 0, 0})},
        {"unknown kind", bytes({5, 0, 0, 0, 99, 1, 0, 0, 0})},
        {"read without capacity", bytes({7, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0})},
        {"read with extra bytes", bytes({10, 0, 0, 0, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0})},
        {"read capacity too large", bytes({9, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 1, 0})},
        {"open name longer than sent", bytes({9, 0, 0, 0, 1, 1, 0, 0, 0, 1, 9, 0, 'a'})},
        {"open name over the limit", bytes({8, 0, 0, 0, 1, 1, 0, 0, 0, 1, 65, 0})},
        {"open of an unknown build", bytes({8, 0, 0, 0, 1, 1, 0, 0, 0, 3, 0, 0})},
        {"control without code", bytes({7, 0, 0, 0, 4, 1, 0, 0, 0, 4, 0})},
        {"control capacity too large",
         bytes({13, 0, 0, 0, 4, 1, 0, 0, 0, 4, 0, 0, 0x80, 1, 0, 1, 0})},
        {"cancel with a body", bytes({6, 0, 0, 0, 5, 1, 0, 0, 0, 0})},
        {"answer without status", bytes({9, 0, 0, 0, 129, 1, 0, 0, 0, 1, 1, 1, 13})},
    };
}

TEST(LanvoxWire, MalformedMessagesBreakTheStream) {
    for (const auto& [name, wire] : malformedMessages()) {
        SCOPED_TRACE(name);
        StreamDecoder decoder;
        decoder.feed(wire);
        EXPECT_FALSE(decoder.next());
        // next() also returns nothing while a message is incomplete; only broken() tells a
        // malformed one from that.
        EXPECT_TRUE(decoder.broken());
        // Nothing comes out after a break, whatever follows.
        Message cancel;
        cancel.kind = Kind::Cancel;
        // This message is well formed, so only the earlier break can hold it back. The decoder
        // does not search for a new starting point in the stream.
        decoder.feed(encode(cancel));
        EXPECT_FALSE(decoder.next());
    }
}

// What the service keeps after its association Start while no handle is
// open: the authenticator's EAPOL frames a new handle would receive, a few,
// for a start period; handed only while they follow the adapter's pending
// Start, so that no frame of an earlier association or Start reaches a handle.
TEST(LanvoxKeptFrames, OnlyTheAuthenticatorsAnswerToThePendingStart) {
    using Clock = AssociationFrames::Clock;
    using namespace std::chrono_literals;
    const MacAddress station{0x02, 0, 0, 0, 0, 0x01};
    const MacAddress authenticator{0x02, 0, 0, 0, 0, 0xAA};
    const MacAddress other{0x02, 0, 0, 0, 0, 0xBB};
    const AssociationKey association{7, 1000};
    const Clock::time_point sent = Clock::now();
    auto frame = [](const MacAddress& to, const MacAddress& from, int type, int id) {
        ReceivedFrame f;
        f.bytes.assign(to.begin(), to.end());
        f.bytes.insert(f.bytes.end(), from.begin(), from.end());
        f.bytes.insert(f.bytes.end(),
                       {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 1,
                        0, 0, 5, 1, static_cast<std::uint8_t>(id), 0, 5, 1});
        f.fullSize = f.bytes.size();
        return f;
    };

    const struct {
        const char* name;
        ReceivedFrame offered;
        Clock::duration after;
        bool kept;
    } offers[] = {
        {"the Request/Identity to the station", frame(station, authenticator, 0x888E, 1), 5ms,
         true},
        {"to the PAE group", frame(kPaeGroupAddress, authenticator, 0x888E, 2), 5ms, true},
        {"from another address", frame(station, other, 0x888E, 3), 5ms, false},
        {"to another station", frame(other, authenticator, 0x888E, 4), 5ms, false},
        {"not EAPOL", frame(station, authenticator, 0x0800, 5), 5ms, false},
        {"a start period after the Start", frame(station, authenticator, 0x888E, 6), 30s, false},
    };
    for (const auto& row : offers) {
        SCOPED_TRACE(row.name);
        AssociationFrames kept(association, sent, station, authenticator);
        EXPECT_EQ(kept.offer(row.offered, sent + row.after), row.kept);
    }

    // A few at most, in order.
    AssociationFrames kept(association, sent, station, authenticator);
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(kept.offer(frame(station, authenticator, 0x888E, id), sent), id < 4);
    EXPECT_TRUE(kept.done(sent));
    const PendingStart pending{association, sent};
    const auto taken = kept.take(pending, association, sent + 1s);
    ASSERT_EQ(taken.size(), AssociationFrames::kMaxFrames);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].bytes[19], i);
    EXPECT_TRUE(kept.take(pending, association, sent + 1s).empty()) << "taken once";

    const struct {
        const char* name;
        std::optional<PendingStart> pending;
        std::optional<AssociationKey> now;
        Clock::duration after;
        bool current; // kept on at the look: nothing the service knows makes them stale
        bool handed;
    } takes[] = {
        {"the Start still pending", pending, association, 1s, true, true},
        {"a station frame followed the Start", std::nullopt, association, 1s, false, false},
        {"another Start since (the link came back up)", PendingStart{association, sent + 2s},
         association, 3s, false, false},
        {"a new association, not yet looked at", pending, AssociationKey{8, 5000}, 1s, true,
         false},
        {"no association now", pending, std::nullopt, 1s, true, false},
        {"a start period after the Start", pending, association, 30s, false, false},
    };
    for (const auto& row : takes) {
        SCOPED_TRACE(row.name);
        AssociationFrames one(association, sent, station, authenticator);
        ASSERT_TRUE(one.offer(frame(station, authenticator, 0x888E, 1), sent));
        EXPECT_EQ(one.current(row.pending, sent + row.after), row.current);
        EXPECT_EQ(one.take(row.pending, row.now, sent + row.after).size(), row.handed ? 1u : 0u);
    }
}

} // namespace
