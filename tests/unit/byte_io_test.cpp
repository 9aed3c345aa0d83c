// The bounded byte reader and the two writers: byte order, bounds, and the
// failed state that sticks.
#include "platform/foundation/byte_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte differs from its neighbours, so a swapped pair or a reversed
// run reads as a different number.
const Bytes kOrdered = {0x12, 0x34, 0x56, 0x78, 0x9A};

struct ReadRow {
    const char* name;
    std::function<std::uint32_t(orv::ByteReader&)> read;
    std::uint32_t value;
    std::size_t consumed;
};

TEST(ByteReader, GettersReadInTheirByteOrder) {
    const ReadRow rows[] = {
        {"u8", [](orv::ByteReader& r) { return r.u8(); }, 0x12, 1},
        {"u16", [](orv::ByteReader& r) { return r.u16(); }, 0x3412, 2},
        {"u16be", [](orv::ByteReader& r) { return r.u16be(); }, 0x1234, 2},
        {"u24be", [](orv::ByteReader& r) { return r.u24be(); }, 0x123456, 3},
        {"u32", [](orv::ByteReader& r) { return r.u32(); }, 0x78563412, 4},
        {"u32be", [](orv::ByteReader& r) { return r.u32be(); }, 0x12345678, 4},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        orv::ByteReader reader(kOrdered);
        EXPECT_EQ(row.read(reader), row.value);
        EXPECT_EQ(reader.remaining(), kOrdered.size() - row.consumed);
        EXPECT_FALSE(reader.failed());
    }
}

TEST(ByteReader, ShortReadFailsAndStaysFailed) {
    const ReadRow rows[] = {
        {"u16be_of_one", [](orv::ByteReader& r) { return r.u16be(); }, 0, 1},
        {"u24be_of_two", [](orv::ByteReader& r) { return r.u24be(); }, 0, 2},
        {"u32be_of_three", [](orv::ByteReader& r) { return r.u32be(); }, 0, 3},
        {"skip_past_the_end", [](orv::ByteReader& r) { return r.skip(4) ? 1u : 0u; }, 0, 3},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes input(kOrdered.begin(), kOrdered.begin() + static_cast<long>(row.consumed));
        orv::ByteReader reader(input);
        EXPECT_EQ(row.read(reader), row.value);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.remaining(), 0u);
        EXPECT_EQ(reader.u8(), 0); // nothing more once failed
        EXPECT_TRUE(reader.rest().empty());
    }
}

TEST(ByteReader, SkipPassesOverBytes) {
    orv::ByteReader reader(kOrdered);
    EXPECT_TRUE(reader.skip(0));
    EXPECT_TRUE(reader.skip(3));
    EXPECT_EQ(reader.u16be(), 0x789A);
    EXPECT_TRUE(reader.complete());
}

TEST(ByteWriter, BigEndianPutsWriteTheMostSignificantByteFirst) {
    orv::ByteWriter writer;
    writer.u16be(0x1234).u24be(0x123456).u32be(0x12345678).u16(0x1234);
    EXPECT_EQ(writer.data(), (Bytes{0x12, 0x34, 0x12, 0x34, 0x56, 0x12, 0x34, 0x56, 0x78, 0x34,
                                    0x12}));
}

struct FixedRow {
    const char* name;
    std::size_t capacity;
    Bytes written; // what the buffer holds afterwards (0xEE: untouched)
    bool failed;
    bool complete;
};

// u8 0x01, u16be 0x1234, u24be 0x56789A, u32be 0xBCDEF012, bytes {0x34, 0x56}:
// each put that does not fit writes nothing, and nothing after it is written.
TEST(FixedByteWriter, WritesWithinItsBufferOnly) {
    const FixedRow rows[] = {
        {"exact", 12, {0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56},
         false, true},
        {"room_left", 14,
         {0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0xEE, 0xEE},
         false, false},
        {"no_room_for_the_bytes", 11,
         {0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0xEE}, true, false},
        {"no_room_for_the_u16", 2, {0x01, 0xEE}, true, false},
        {"none", 0, {}, true, false},
    };
    for (const FixedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes buffer(row.capacity, 0xEE);
        orv::FixedByteWriter writer(buffer);
        writer.u8(0x01).u16be(0x1234).u24be(0x56789A).u32be(0xBCDEF012);
        const std::array<std::uint8_t, 2> tail = {0x34, 0x56};
        writer.bytes(tail);
        EXPECT_EQ(buffer, row.written);
        EXPECT_EQ(writer.failed(), row.failed);
        EXPECT_EQ(writer.complete(), row.complete);
        writer.u8(0x77); // a later put that would fit still writes nothing once failed
        if (row.failed) {
            EXPECT_EQ(buffer, row.written);
        }
    }
}

TEST(FixedByteWriter, WrittenIsWhatWasPut) {
    Bytes buffer(8, 0);
    orv::FixedByteWriter writer(buffer);
    writer.text("ab").u16be(0x0102);
    EXPECT_EQ(writer.size(), 4u);
    EXPECT_EQ(Bytes(writer.written().begin(), writer.written().end()),
              (Bytes{'a', 'b', 0x01, 0x02}));
}

} // namespace
