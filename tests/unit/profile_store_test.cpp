// The profile store against the registry of a machine root of the test's own,
// with a virtual adapter installed: the stored bytes, where loading stops,
// what saving leaves, and saves cut short by SIGKILL in a child process.
#include "cfgutil/profiles/profile_store.h"
#include "orvlib/OrvLib.h"
#include "platform/win32/device_db.h"
#include "platform/win32/handles.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "tests/unit/profile_tables.h"
#include "tests/unit/quoting.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/stored_profiles.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using orv::test::AdapterKeyPath;
using orv::test::AdapterValue;
using orv::test::MakeTable;
using orv::test::SameProfile;
using orv::test::StoredProfileBytes;
using orv::test::StoredProfileSsids;
using orv::test::StoredProfileValue;

// --- Building expected bytes -------------------------------------------------------------

// "54 61 76 6F" -> the bytes.
Bytes Hex(std::string_view text) {
    Bytes bytes;
    // Each turn of the loop moves `i` by itself, one step for a space and two for a digit pair.
    // For "0B 00" it reads 0x0B at 0, skips the space at 2, reads 0x00 at 3 and ends at 5.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Two characters are parsed in base 16. Text that doesn't start with a hex digit makes
        // std::stoul throw, so a typing error in an expected value fails the test instead of
        // becoming a zero byte.
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

Bytes Zeros(std::size_t n) {
    return Bytes(n, 0);
}

// Joins the parts in the order given, so an expected record can be spelled field by field with its
// zero padding visible.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// No terminator is added: Text("Tavo") is four bytes. Padding and terminators in an expected
// record have to be written out with Zeros.
Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The encoded value is copied into a resizable vector so that tests can compare it with built
// bytes and also damage, shorten or lengthen it before writing it to the registry.
Bytes Stored(const WirelessProfile& p, bool last) {
    const auto value = EncodeStoredProfile(p, last);
    return Bytes(value.begin(), value.end());
}

// Builds a profile field by field. Slots without an entry in `keys` keep the values of a new
// WirelessProfile, so `{}` stands for a profile without keys. An empty entry gives length 0. The
// caller must pass no more keys than the record has slots, and none longer than a slot, because
// the copy goes by the key's own length.
WirelessProfile Profile(std::string_view ssid, std::uint16_t flags, std::uint16_t defaultKey,
                        std::vector<Bytes> keys) {
    WirelessProfile p;
    p.SetSsid(ssid);
    p.flags = flags;
    p.defaultKeyIndex = defaultKey;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        p.keyLength[k] = static_cast<std::uint16_t>(keys[k].size());
        std::copy(keys[k].begin(), keys[k].end(), p.key[k]);
    }
    return p;
}

// A profile whose every byte is 0xA5: what a table slot holds before a load.
WirelessProfile Junk() {
    // The bytes pass through DecodeProfile, so the junk has the shape of a loaded profile: with no
    // zero in the SSID field, its SSID reads as 32 bytes of 0xA5. A field that loading forgets to
    // set then differs from a zeroed one.
    std::array<std::uint8_t, kWirelessProfileSize> bytes;
    bytes.fill(0xA5);
    return DecodeProfile(bytes);
}

// Comma-separated names, such as "Four-0,Four-1". Tests compare these before whole profiles
// because a difference in names is readable in a failure message.
std::string Ssids(std::span<const WirelessProfile> table) {
    std::string list;
    for (const WirelessProfile& p : table)
        list += (list.empty() ? "" : ",") + std::string(p.Ssid());
    return list;
}

// --- The machine -------------------------------------------------------------------------

// A registry key that closes itself.
struct Key {
    // Null means the key is not open. The destructor relies on this to skip closing, and tests
    // read it to learn whether the key exists.
    HKEY handle = nullptr;
    Key() = default;
    // RegOpenKeyA opens an existing key and does not create one, so a test can use this
    // constructor to show that a key is absent without bringing it into being.
    explicit Key(const std::string& path) {
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &handle) != ERROR_SUCCESS)
            handle = nullptr;
    }
    ~Key() {
        if (handle)
            RegCloseKey(handle);
    }
    // A copy would hold the same handle, and both destructors would close it.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

// One registry value with a free choice of name, type and bytes, so a test can store what a save
// would not write: gaps in the numbering, another type, or a damaged signature.
struct RawValue {
    std::string name;
    DWORD type;
    Bytes data;
};

RawValue Binary(int index, Bytes data) {
    return {"Profile" + std::to_string(index), REG_BINARY, std::move(data)};
}

// Writes the values in the order given, and StoredNames later reports that order. The ASSERT
// macros return from this function alone, so after a failure the calling test goes on with
// whatever was written.
void WriteValues(const std::vector<RawValue>& values) {
    const Key key(AdapterKeyPath());
    ASSERT_NE(key.handle, nullptr);
    for (const RawValue& v : values) {
        ASSERT_EQ(RegSetValueExA(key.handle, v.name.c_str(), 0, v.type, v.data.data(),
                                 static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS)
            << v.name;
    }
}

// The names of the adapter key's values that begin with "Profile", in order of writing.
std::vector<std::string> StoredNames(const std::string& keyPath = AdapterKeyPath()) {
    std::vector<std::string> names;
    const Key key(keyPath);
    // A key that cannot be opened gives an empty list, the same answer as a key without such
    // values. The test without an adapter reads the class root this way.
    if (!key.handle)
        return names;
    char name[256];
    // `chars` goes in as the buffer's capacity and comes back as the length of the name without
    // its terminator. It must therefore be reset before each call, or the next name would be
    // measured against the length of the one before.
    DWORD chars = sizeof name;
    for (DWORD i = 0; RegEnumValueA(key.handle, i, name, &chars, nullptr, nullptr, nullptr,
                                    nullptr) == ERROR_SUCCESS;
         ++i, chars = sizeof name) {
        // The prefix alone decides, so "Profile1000" is listed although a save does not clear it,
        // while "Other" is left out.
        if (std::string_view(name, chars).starts_with("Profile"))
            names.emplace_back(name, chars);
    }
    return names;
}

// The names a stored table of `count` profiles should have, in writing order: Names(2) is
// Profile0, Profile1. Comparing with it catches leftovers, gaps and a changed order together.
std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("Profile" + std::to_string(i));
    return names;
}

std::vector<WirelessProfile> LoadAll() {
    // The slots start as junk rather than zeros, so a field that LoadProfiles leaves unset cannot
    // pass for a loaded zero.
    std::vector<WirelessProfile> table(kProfileCapacity, Junk());
    // LoadProfiles returns how many slots it filled. Cutting the table to that number makes its
    // size the loaded count, which is 0 when the key cannot be opened.
    table.resize(static_cast<std::size_t>(LoadProfiles(table)));
    return table;
}

bool SameTable(std::span<const WirelessProfile> a, std::span<const WirelessProfile> b) {
    // The sizes are compared first because this form of std::equal reads as many elements from `b`
    // as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameProfile);
}

bool InstallAdapter() {
    return static_cast<bool>(orv::test::installOnLoopback());
}

// Sets up an installed adapter and a started library for each test. GoogleTest makes a new fixture
// object per test, so `root` is constructed before SetUp installs anything and destroyed after
// TearDown has stopped the library. Nothing stored by one test reaches the next.
class ProfileStore : public testing::Test {
protected:
    orv::test::TempRoot root;

    void SetUp() override {
        // The adapter has to be installed before OV_Initialize, which reports 0 when there is
        // none. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(InstallAdapter());
        ASSERT_EQ(OV_Initialize(1), 1);
    }
    void TearDown() override { OV_Stop(); }
};

// --- The record and its stored form ------------------------------------------------------

const Bytes kKey64 = Hex("01 02 03 04 05");
// 13 bytes, so its stored length is 0D 00 and three zero bytes fill its 16-byte slot. It shares no
// byte with the 5-byte key above, so bytes left over from one are recognisable in the other.
const Bytes kKey128 = Hex("10 11 12 13 14 15 16 17 18 19 1A 1B 1C");

// A profile beside the exact value it must be stored as. `last` is kept apart from the profile
// because the marker depends on the profile's place in the table, not on its content.
struct StoredRow {
    const char* name;
    WirelessProfile profile;
    bool last;
    Bytes expected;
};

// Each expected value is 117 bytes: 4 of signature, 1 marker, 33 for the SSID, 3 of filler, 2 of
// flags, 2 for the default key index, 8 of key lengths and 64 of keys. Numbers are little-endian,
// so flags 0x020B appear as 0B 02. Only the final row has the last marker, which lets the rows
// also be saved together as one table.
std::vector<StoredRow> StoredRows() {
    return {
        {"WEP 64, shared key, infrastructure",
         Profile("OrvSecure", kProfileWep | kProfileShared | kProfileInfrastructure, 0,
                 {kKey64, kKey64, kKey64, kKey64}),
         false,
         Cat({Text("Tavo"), Hex("00"),                // signature, last marker
              Text("OrvSecure"), Zeros(24), Zeros(3), // SSID field, filler
              Hex("0B 00"), Hex("00 00"),             // flags, default key index
              Hex("05 00 05 00 05 00 05 00"),         // key lengths
              kKey64, Zeros(11), kKey64, Zeros(11), kKey64, Zeros(11), kKey64, Zeros(11)})},
        {"open ad hoc", Profile("OrvPeers", 0, 0, {}), false,
         Cat({Text("Tavo"), Hex("00"), Text("OrvPeers"), Zeros(25), Zeros(3), Hex("00 00"),
              Hex("00 00"), Zeros(8), Zeros(64)})},
        {"WEP 128, key 3, the default profile, last",
         Profile("OrvLegacy",
                 kProfileWep | kProfileShared | kProfileInfrastructure | kProfileDefault, 2,
                 {kKey128, kKey128, kKey128, kKey128}),
         true,
         Cat({Text("Tavo"), Hex("01"), Text("OrvLegacy"), Zeros(24), Zeros(3), Hex("0B 02"),
              Hex("02 00"), Hex("0D 00 0D 00 0D 00 0D 00"), kKey128, Zeros(3), kKey128, Zeros(3),
              kKey128, Zeros(3), kKey128, Zeros(3)})},
    };
}

TEST(WirelessProfileRecord, StoredValuesAreByteExact) {
    for (const StoredRow& row : StoredRows()) {
        SCOPED_TRACE(row.name);
        // The size is asserted first because the span below reads 112 bytes from offset 5, which
        // needs the full 117.
        ASSERT_EQ(row.expected.size(), kStoredProfileSize);
        EXPECT_EQ(Stored(row.profile, row.last), row.expected);
        // Skips the four signature bytes and the marker. The remaining 112 bytes are the profile
        // record alone, which carries neither of them.
        const auto decoded = DecodeProfile(
            std::span<const std::uint8_t, kWirelessProfileSize>(row.expected.data() + 5, 112));
        EXPECT_TRUE(SameProfile(decoded, row.profile));
    }
}

TEST(WirelessProfileRecord, DecodeOfEncodeGivesTheProfileBack) {
    // Takes the fields to awkward values: 32 characters leave room for just the terminator in the
    // SSID field, and the keys are 13, 0, 5 and 1 bytes long, so a length written to the wrong
    // slot shows.
    WirelessProfile everything =
        Profile("12345678901234567890123456789012", 0x021F, 3, {kKey128, {}, kKey64, Hex("FF")});
    // Profile() does not touch the filler. Setting its first and last bytes here shows that
    // encoding carries the whole field instead of writing zeros.
    everything.filler[0] = 0x7E;
    everything.filler[2] = 0x01;
    const struct {
        const char* name;
        WirelessProfile profile;
    } rows[] = {
        {"empty", WirelessProfile{}},
        {"32-character SSID, every flag, a filler and an odd key length", everything},
        {"SSID bytes above 0x7F", Profile("Caf\xC3\xA9-\xFF\x80", kProfileWep, 1, {kKey64})},
        {"table profile", orv::test::TableProfile("Any", 7)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(SameProfile(DecodeProfile(EncodeProfile(row.profile)), row.profile));
    }

    // Any 112 bytes whose SSID field ends in a terminator come back unchanged.
    std::array<std::uint8_t, kWirelessProfileSize> bytes;
    // 37 is odd, so the 112 values are all different modulo 256 and a swapped or shifted byte is
    // noticed. The pattern also puts D3 F8 at offset 40, a key length of 0xF8D3, far above the 16
    // bytes of a slot, which decoding must hand back uncut.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The pattern gives 171 here, at the last byte of the SSID field. Decoding ends the SSID at
    // this byte, so another value would not come back from encoding.
    bytes[32] = 0;
    EXPECT_EQ(EncodeProfile(DecodeProfile(bytes)), bytes);
}

TEST(WirelessProfileRecord, SsidFieldAndKeyWipe) {
    std::array<std::uint8_t, kWirelessProfileSize> bytes{};
    std::fill_n(bytes.begin(), 33, 'x'); // no terminator in the field
    const WirelessProfile unterminated = DecodeProfile(bytes);
    // All 33 bytes of the field were 'x', but the SSID may hold 32: the last byte is treated as
    // the terminator, which keeps reading the name from running into the fields behind it.
    EXPECT_EQ(unterminated.Ssid(), std::string(32, 'x'));

    WirelessProfile p;
    // A name that is too long is cut to its first 32 bytes and not refused.
    p.SetSsid("a name longer than thirty-two characters");
    EXPECT_EQ(p.Ssid(), "a name longer than thirty-two ch");
    p.SetSsid("Lab");
    // The short name is set over a 32-byte one. The 30 bytes behind "Lab" must be zero, or the
    // rest of the older name would be stored with the new one.
    EXPECT_EQ(Bytes(p.ssid, p.ssid + 33), Cat({Text("Lab"), Zeros(30)}));

    p = Profile("Lab", kProfileWep | kProfileInfrastructure, 1, {kKey64, kKey128});
    // Wiping clears the key bytes and their lengths. The SSID, the flags and the default key index
    // 1 stay, as the comparison with a profile built without keys shows.
    p.WipeKeys();
    EXPECT_TRUE(SameProfile(p, Profile("Lab", kProfileWep | kProfileInfrastructure, 1, {})));
}

// Both dialogs store one key in all four slots.
TEST(WirelessProfileRecord, AKeyGoesIntoAllFourSlots) {
    struct Case {
        const char* name;
        Bytes key;
        bool stored;
    };
    // The limits are 1 to 16 bytes: 16 fills a slot completely, while 0 and 17 are refused.
    const Case cases[] = {
        {"64-bit", kKey64, true},
        {"128-bit", kKey128, true},
        {"a whole slot", Bytes(16, 0x5A), true},
        {"empty", {}, false},
        {"longer than a slot", Bytes(17, 0x5A), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Over a profile holding longer keys of its own: none of their bytes stays.
        const WirelessProfile before =
            Profile("Lab", kProfileWep, 2, {kKey128, Bytes(16, 0xFF), kKey128, kKey64});
        WirelessProfile p = before;
        // The result tells whether the key was taken. A refused key must leave the earlier keys as
        // they were. An accepted 5-byte key must also clear the other 11 bytes of slot 1, which
        // held sixteen 0xFF. The default key index stays 2 in both cases.
        EXPECT_EQ(p.SetKeyInAllSlots(c.key), c.stored);
        EXPECT_TRUE(SameProfile(
            p, c.stored ? Profile("Lab", kProfileWep, 2, {c.key, c.key, c.key, c.key}) : before));
    }
}

TEST_F(ProfileStore, SavedValuesAreTheEncodedRecords) {
    std::vector<WirelessProfile> table;
    for (const StoredRow& row : StoredRows())
        table.push_back(row.profile);
    // SaveProfiles gets no markers from the caller. It has to derive them from the position, and
    // the byte comparison below checks this: 0 for the first two values and 1 for the third.
    ASSERT_TRUE(SaveProfiles(table));
    const auto rows = StoredRows();
    // Asserted before the values are read one by one, so that a missing or extra name is reported
    // as such and not as a difference in bytes.
    ASSERT_EQ(StoredNames(), Names(3));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(AdapterValue("Profile" + std::to_string(i)), rows[i].expected);
    }
    EXPECT_TRUE(SameTable(LoadAll(), table));
}

// --- Loading -----------------------------------------------------------------------------

TEST_F(ProfileStore, LoadingStopsWhereTheStoredListEnds) {
    const WirelessProfile a = Profile("Alpha", kProfileInfrastructure, 0, {});
    const WirelessProfile b = Profile("Bravo", kProfileWep, 1, {kKey64, kKey64});
    const WirelessProfile c =
        Profile("Charlie", kProfileWep | kProfileInfrastructure, 0, {kKey128});
    // Stored just ahead of the 10-byte value in one row below. Its four different 13-byte keys
    // would turn up in the short profile if the bytes of the previous read were still in use.
    const WirelessProfile keyed =
        Profile("Keyed", kProfileWep | kProfileInfrastructure, 3,
                {Bytes(13, 0x11), Bytes(13, 0x22), Bytes(13, 0x33), Bytes(13, 0x44)});
    const WirelessProfile longSsid = Profile("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0, 0, {});
    const WirelessProfile highBytes =
        Profile("\xE9t\xE9 \xFF\x80\x7F", kProfileInfrastructure, 0, {});
    WirelessProfile shortOne; // the bytes a 10-byte value carries, the rest zero
    shortOne.SetSsid("Short");

    std::vector<RawValue> many;
    std::vector<WirelessProfile> firstHundred;
    // Only value 104 is marked last, so nothing in the stored data ends the list within the first
    // hundred. Loading has to stop because the table is full.
    for (int i = 0; i < 105; ++i) {
        const auto p = orv::test::TableProfile("Many", i);
        many.push_back(Binary(i, Stored(p, i == 104)));
        if (i < kProfileCapacity)
            firstHundred.push_back(p);
    }
    // Byte 4 is the marker, right behind the four signature bytes. The row using this value shows
    // that the list ends on 1 exactly, not on a nonzero marker.
    Bytes markerTwo = Stored(a, false);
    markerTwo[4] = 2;
    // One changed signature byte makes the whole value foreign, though the record behind it is
    // intact.
    Bytes foreign = Stored(b, false);
    foreign[0] = 'X';
    // The same valid record is lengthened twice: at 201 bytes it ends the list, at 150 it loads
    // and the bytes past 117 are ignored.
    Bytes tooLong = Stored(b, false);
    tooLong.resize(201, 0x5A);
    Bytes roomy = Stored(b, false);
    roomy.resize(150, 0x5A);

    // `values` is written as it stands and `loaded` is what must come out. Where a bad value
    // should end the list, a valid "Charlie" marked last follows it, so a loader that skipped the
    // bad value and read on would return one profile too many.
    const struct {
        const char* name;
        std::vector<RawValue> values;
        std::vector<WirelessProfile> loaded;
    } rows[] = {
        {"nothing stored", {}, {}},
        {"no Profile0, though Profile1 exists", {Binary(1, Stored(a, true))}, {}},
        {"a last marker in the middle",
         {Binary(0, Stored(a, false)), Binary(1, Stored(b, true)), Binary(2, Stored(c, true))},
         {a, b}},
        {"a marker other than 1 does not end the list",
         {Binary(0, markerTwo), Binary(1, Stored(b, true))},
         {a, b}},
        {"no last marker anywhere: the first missing name ends the list",
         {Binary(0, Stored(a, false)), Binary(1, Stored(b, false)), Binary(3, Stored(c, true))},
         {a, b}},
        {"a foreign value",
         {Binary(0, Stored(a, false)), Binary(1, foreign), Binary(2, Stored(c, true))},
         {a}},
        {"a signature cut short",
         {Binary(0, Stored(a, false)), Binary(1, Text("Tav")), Binary(2, Stored(c, true))},
         {a}},
        {"a value of another type",
         {Binary(0, Stored(a, false)),
          {"Profile1", REG_SZ, Stored(b, false)},
          Binary(2, Stored(c, true))},
         {a}},
        {"a value longer than the read buffer",
         {Binary(0, Stored(a, false)), Binary(1, tooLong), Binary(2, Stored(c, true))},
         {a}},
        {"a value longer than a record but within the read buffer",
         {Binary(0, roomy), Binary(1, Stored(c, true))},
         {b, c}},
        {"a short value with the signature loads zeros for what it lacks",
         {Binary(0, Stored(keyed, false)), Binary(1, Cat({Text("Tavo"), Hex("00"), Text("Short")})),
          Binary(2, Stored(c, true))},
         {keyed, shortOne, c}},
        {"the signature alone",
         {Binary(0, Text("Tavo")), Binary(1, Stored(a, true))},
         {WirelessProfile{}, a}},
        {"more than a hundred valid values", many, firstHundred},
        {"32-character SSIDs and bytes above 0x7F",
         {Binary(0, Stored(longSsid, false)), Binary(1, Stored(highBytes, true))},
         {longSsid, highBytes}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SaveProfiles({})); // clears the stored names
        WriteValues(row.values);
        const auto loaded = LoadAll();
        // The names are compared first for a readable message. The size is then asserted because
        // the loop indexes `row.loaded` by the loaded count.
        EXPECT_EQ(Ssids(loaded), Ssids(row.loaded));
        ASSERT_EQ(loaded.size(), row.loaded.size());
        for (std::size_t i = 0; i < loaded.size(); ++i)
            EXPECT_TRUE(SameProfile(loaded[i], row.loaded[i])) << "profile " << i;
    }
}

TEST_F(ProfileStore, LoadingFillsNoMoreThanTheTable) {
    ASSERT_TRUE(SaveProfiles(MakeTable("Cap", 5)));
    // Five profiles are stored, the table has four slots and only three are offered. The fourth
    // slot stands guard: a write one past the span would replace its junk.
    std::vector<WirelessProfile> table(4, Junk());
    ASSERT_EQ(LoadProfiles(std::span(table).first(3)), 3);
    EXPECT_TRUE(SameTable(std::span(table).first(3), MakeTable("Cap", 3)));
    EXPECT_TRUE(SameProfile(table[3], Junk()));
}

// --- Saving ------------------------------------------------------------------------------

TEST_F(ProfileStore, SavingReplacesTheStoredTable) {
    // These are written before the first save to show the bounds of what a save clears. Profile500
    // and Profile999 go whatever their type, while Profile1000 and the unrelated "Other" stay.
    WriteValues({{"Profile500", REG_BINARY, Text("stray")},
                 {"Profile999", REG_SZ, Text("stray")},
                 {"Profile1000", REG_BINARY, Text("beyond the names a save clears")},
                 {"Other", REG_SZ, Text("not a profile")}});
    ASSERT_TRUE(SaveProfiles(MakeTable("Five", 5)));
    // Profile1000 comes first because it was never deleted and keeps its place in the enumeration.
    // The five others were written anew behind it.
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Profile1000", "Profile0", "Profile1",
                                                       "Profile2", "Profile3", "Profile4"}));

    // A shorter table over a longer one: Profile3 and Profile4 must disappear, and the last marker
    // must move from index 4 to index 2.
    ASSERT_TRUE(SaveProfiles(MakeTable("Three", 3)));
    EXPECT_EQ(StoredNames(),
              (std::vector<std::string>{"Profile1000", "Profile0", "Profile1", "Profile2"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AdapterValue("Profile" + std::to_string(i))[4], i == 2 ? 1 : 0) << i;
    EXPECT_TRUE(SameTable(LoadAll(), MakeTable("Three", 3)));
    EXPECT_FALSE(AdapterValue("Other").empty());

    // Saving an empty table succeeds and removes the stored profiles. Other tests use this call to
    // start from an empty list.
    ASSERT_TRUE(SaveProfiles({}));
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Profile1000"});
    EXPECT_TRUE(LoadAll().empty());
}

TEST_F(ProfileStore, SavingMoreThanTheCapacityIsRefused) {
    // The refusal has to come before the first deletion. If the size were checked later, these two
    // profiles would already be gone when the save returns false.
    ASSERT_TRUE(SaveProfiles(MakeTable("Kept", 2)));
    EXPECT_FALSE(SaveProfiles(MakeTable("Big", kProfileCapacity + 1)));
    EXPECT_TRUE(SameTable(LoadAll(), MakeTable("Kept", 2)));
    // Exactly kProfileCapacity profiles are still accepted, so the limit itself belongs to the
    // valid range.
    EXPECT_TRUE(SaveProfiles(MakeTable("Full", kProfileCapacity)));
    EXPECT_TRUE(SameTable(LoadAll(), MakeTable("Full", kProfileCapacity)));
}

TEST_F(ProfileStore, NothingIsLostOnTheNextSave) {
    // A full table of every kind of SSID goes round load and save unchanged.
    auto table = MakeTable("Round", kProfileCapacity);
    table[0] = Profile("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0, 0, {});
    table[1] = Profile("\xC3\xA9t\xC3\xA9\xFF", kProfileInfrastructure | kProfile8021x, 0, {});
    // A filler byte has no part in what the other fields say, yet it must survive load and save
    // like them.
    table[2].filler[1] = 0x42;
    ASSERT_TRUE(SaveProfiles(table));
    // The raw values are kept, not just the profiles, so the second save has to reproduce the same
    // bytes, markers included.
    std::vector<Bytes> before;
    for (int i = 0; i < kProfileCapacity; ++i)
        before.push_back(AdapterValue("Profile" + std::to_string(i)));
    const auto loaded = LoadAll();
    ASSERT_TRUE(SameTable(loaded, table));
    ASSERT_TRUE(SaveProfiles(loaded));
    for (int i = 0; i < kProfileCapacity; ++i)
        EXPECT_EQ(AdapterValue("Profile" + std::to_string(i)), before[static_cast<std::size_t>(i)])
            << i;

    // Values past a last marker are ignored, then gone with the next save.
    const auto four = MakeTable("Four", 4);
    // The list must be empty first, because WriteValues replaces only the names it is given. The
    // marker on value 1 then hides values 2 and 3 from loading, although both are valid.
    ASSERT_TRUE(SaveProfiles({}));
    WriteValues({Binary(0, Stored(four[0], false)), Binary(1, Stored(four[1], true)),
                 Binary(2, Stored(four[2], false)), Binary(3, Stored(four[3], true))});
    const auto head = LoadAll();
    ASSERT_EQ(Ssids(head), "Four-0,Four-1");
    ASSERT_TRUE(SaveProfiles(head));
    EXPECT_EQ(StoredNames(), Names(2));
    EXPECT_TRUE(SameTable(LoadAll(), head));
}

// --- The table ---------------------------------------------------------------------------

TEST_F(ProfileStore, SsidsThatDifferInCaseAreTwoProfiles) {
    std::vector<WirelessProfile> table{Profile("Lab", kProfileInfrastructure, 0, {}),
                                       Profile("lab", kProfileWep, 0, {kKey64})};
    EXPECT_EQ(FindProfile(table, "Lab"), 0);
    EXPECT_EQ(FindProfile(table, "lab"), 1);
    EXPECT_EQ(FindProfile(table, "LAB"), -1);
    ASSERT_TRUE(SaveProfiles(table));
    const auto loaded = LoadAll();
    ASSERT_TRUE(SameTable(loaded, table));

    // Works on the table in memory, not on the stored one. The mark goes to the profile with
    // exactly these bytes, so "Lab" stays unmarked.
    MarkDefaultProfile(table, "lab");
    EXPECT_EQ(table[0].flags & kProfileDefault, 0);
    EXPECT_EQ(table[1].flags & kProfileDefault, kProfileDefault);
    // Returns the number of profiles left. The vector keeps its two elements, and "lab" moves down
    // to index 0.
    EXPECT_EQ(RemoveProfile(table, "Lab"), 1);
    EXPECT_EQ(table[0].Ssid(), "lab");
}

TEST(ProfileTable, FindMarkAndRemove) {
    // Returns a fresh table on each call, so the removal tests below do not start from the marks
    // set before them.
    const auto abc = [] {
        std::vector<WirelessProfile> t = MakeTable("T", 4);
        t[0].SetSsid("A");
        t[1].SetSsid("B");
        t[2].SetSsid("C");
        t[3].SetSsid("B"); // a second B: only the first one counts
        return t;
    };
    auto table = abc();
    EXPECT_EQ(FindProfile(table, "B"), 1);
    EXPECT_EQ(FindProfile(table, "D"), -1);
    EXPECT_EQ(FindProfile(table, ""), -1);
    EXPECT_EQ(FindProfile(table, std::string_view("B\0", 2)), -1); // the bytes given, no more
    EXPECT_EQ(FindProfile({}, "A"), -1);

    // "A" starts as the default so that the next call has to take a mark away as well as set one.
    // Only the first "B" gets it, and index 3 stays clear.
    table[0].flags |= kProfileDefault;
    MarkDefaultProfile(table, "B");
    EXPECT_EQ((std::vector<bool>{false, true, false, true}),
              (std::vector<bool>{(table[0].flags & kProfileDefault) != 0,
                                 (table[1].flags & kProfileDefault) != 0,
                                 (table[2].flags & kProfileDefault) != 0,
                                 (table[3].flags & kProfileDefault) != 0}));
    // A name that is not in the table still clears the mark, leaving the table without a default.
    MarkDefaultProfile(table, "none of them");
    for (const auto& p : table)
        EXPECT_EQ(p.flags & kProfileDefault, 0);

    table = abc();
    const auto original = abc();
    // The return value is the count after the call, so an unknown name gives 4 and leaves the
    // table unchanged.
    EXPECT_EQ(RemoveProfile(table, "D"), 4);
    EXPECT_TRUE(SameTable(table, original));
    // The first "B" goes and the two profiles behind it move down by one, so original[2] and
    // original[3] end up at 1 and 2. The second "B" survives.
    EXPECT_EQ(RemoveProfile(table, "B"), 3);
    EXPECT_TRUE(SameProfile(table[0], original[0]));
    EXPECT_TRUE(SameProfile(table[1], original[2]));
    EXPECT_TRUE(SameProfile(table[2], original[3]));
    // The slot past the new end keeps no copy of a key.
    EXPECT_TRUE(SameProfile(table[3], WirelessProfile{}));
}

// Where a profile added as the default goes (the Config page's Configure and
// Add, the applet's Connect): over the first stored one with its SSID, else
// after the last; no room in a full table, and nothing dropped to make some.
TEST(ProfileSlots, ReplaceAppendOrRefuse) {
    const auto nets = [](int n) {
        std::vector<std::string> ssids;
        for (int i = 0; i < n; ++i)
            ssids.push_back("Net" + std::to_string(i));
        return ssids;
    };
    struct Case {
        const char* name;
        std::vector<std::string> stored; // the first entries of the table
        std::size_t tableSize;
        const char* ssid;
        int index;
    };
    const Case cases[] = {
        {"a stored SSID is replaced in place", {"Lab", "Home", "lab"}, 100, "Home", 1},
        {"SSIDs compare case-sensitively", {"Lab", "Home", "lab"}, 100, "lab", 2},
        {"a new SSID goes at the end", {"Lab", "Home", "lab"}, 100, "New", 3},
        {"into an empty table", {}, 100, "New", 0},
        {"the first of two equal SSIDs", {"A", "B", "A"}, 100, "A", 0},
        {"a full table still replaces", nets(100), 100, "Net57", 57},
        {"but has no room for a new SSID", nets(100), 100, "New", -1},
        {"a smaller table is full sooner", {"A", "B"}, 2, "C", -1},
        {"a larger table holds 100 at most", nets(100), 120, "New", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slots behind the stored entries hold junk, since in use they are simply unused. They
        // must neither be matched nor changed, apart from the one a new profile is appended to.
        std::vector<WirelessProfile> table(c.tableSize, Junk());
        for (std::size_t i = 0; i < c.stored.size(); ++i)
            table[i] = Profile(c.stored[i], kProfileInfrastructure, 1, {});
        const std::vector<WirelessProfile> before = table;
        const WirelessProfile added = Profile(c.ssid, kProfileWep, 0, {kKey64, kKey64});

        ASSERT_EQ(AddOrReplaceProfile(table, static_cast<int>(c.stored.size()), added), c.index);
        // Only the slot at the returned index may differ. An index of -1 equals no `i`, so a
        // refusal is checked against the whole unchanged table.
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_TRUE(SameProfile(table[i], static_cast<int>(i) == c.index ? added : before[i]))
                << i;
    }

    // A count outside the table is refused, the table left alone.
    std::vector<WirelessProfile> two(2, Junk());
    const WirelessProfile added = Profile("New", 0, 0, {});
    // With two slots the valid counts are 0 to 2, so -1 and 3 lie just outside on either side.
    EXPECT_EQ(AddOrReplaceProfile(two, -1, added), -1);
    EXPECT_EQ(AddOrReplaceProfile(two, 3, added), -1);
    EXPECT_TRUE(SameTable(two, std::vector<WirelessProfile>(2, Junk())));
}

// What the Config page and the applet store on adding a profile: placed in
// the table as loaded, made the default, saved.
int AddAsDefault(const WirelessProfile& profile) {
    std::array<WirelessProfile, kProfileCapacity> table{};
    const int loaded = LoadProfiles(table);
    const int index = AddOrReplaceProfile(table, loaded, profile);
    // A negative index means there was no room. Saving is skipped then, so the stored table keeps
    // its values.
    if (index >= 0) {
        // A replacement leaves the count alone and an append raises it by one. With three stored,
        // replacing at index 1 gives max(3, 2) = 3, and appending at index 3 gives max(3, 4) = 4.
        const auto count = static_cast<std::size_t>(std::max(loaded, index + 1));
        EXPECT_TRUE(SaveAsDefault(std::span(table).first(count), profile.Ssid()));
    }
    return index;
}

TEST_F(ProfileStore, AProfileAddedAsTheDefaultReplacesInPlaceOrIsAppended) {
    ASSERT_EQ(AddAsDefault(Profile("A", kProfileInfrastructure, 0, {})), 0);
    ASSERT_EQ(AddAsDefault(Profile("B", kProfileWep, 0, {kKey64, kKey64, kKey64, kKey64})), 1);
    ASSERT_EQ(AddAsDefault(Profile("C", kProfileInfrastructure, 0, {})), 2);
    EXPECT_EQ(StoredProfileSsids(), "A,B,C*");

    // B again, now with a 128-bit key: same place, new key, the default mark moves.
    ASSERT_EQ(AddAsDefault(Profile("B", kProfileWep, 0, {kKey128, kKey128, kKey128, kKey128})), 1);
    EXPECT_EQ(StoredProfileSsids(), "A,B*,C");
    // The final `false` is the last marker: "C" follows, so value 1 must not end the list. The
    // mark is part of the stored flags, so it appears in the expected bytes too.
    EXPECT_EQ(StoredProfileValue(1),
              StoredProfileBytes("B", kProfileWep | kProfileDefault, kKey128, false));

    ASSERT_EQ(AddAsDefault(Profile("D", 0, 0, {})), 3);
    EXPECT_EQ(StoredProfileSsids(), "A,B,C,D*");
}

TEST_F(ProfileStore, AFullTableRefusesANewProfileAndKeepsEveryOne) {
    const std::vector<WirelessProfile> full = MakeTable("Net", kProfileCapacity);
    ASSERT_TRUE(SaveProfiles(full));
    const Bytes last = StoredProfileValue(kProfileCapacity - 1);

    EXPECT_EQ(AddAsDefault(Profile("New", 0, 0, {})), -1);
    EXPECT_EQ(StoredProfileValue(kProfileCapacity - 1), last);
    // Valid indexes end at kProfileCapacity - 1. A value here would mean that the refused profile
    // had been written behind the full table.
    EXPECT_TRUE(StoredProfileValue(kProfileCapacity).empty());
    EXPECT_TRUE(SameTable(LoadAll(), full));

    // A profile already stored is still replaced and made the default.
    EXPECT_EQ(AddAsDefault(full[42]), 42);
    const std::vector<WirelessProfile> loaded = LoadAll();
    ASSERT_EQ(loaded.size(), full.size());
    // Every other profile is checked for a cleared mark as well, so a second default would be
    // noticed.
    for (std::size_t i = 0; i < loaded.size(); ++i)
        EXPECT_EQ(loaded[i].flags & kProfileDefault, i == 42 ? kProfileDefault : 0) << i;
}

// --- A key that cannot be opened ---------------------------------------------------------

TEST(ProfileStoreWithoutKey, NoAdapterGivesNoProfilesAndStoresNothing) {
    // This test does without the fixture, which would install an adapter. OV_Initialize therefore
    // returns 0 below.
    orv::test::TempRoot root;
    EXPECT_EQ(OV_Initialize(1), 0);
    std::vector<WirelessProfile> table(3, Junk());
    EXPECT_EQ(LoadProfiles(table), 0);
    // With 0 profiles loaded the caller's slots must be left as they were, not zeroed.
    for (const auto& p : table)
        EXPECT_TRUE(SameProfile(p, Junk()));
    EXPECT_FALSE(SaveProfiles(MakeTable("Nowhere", 2)));
    // Not the class root either, which an empty driver path would name.
    EXPECT_TRUE(StoredNames(orv::devdb::kClassRoot).empty());
    OV_Stop();
}

TEST_F(ProfileStore, AdapterKeyThatCannotBeOpened) {
    ASSERT_TRUE(SaveProfiles(MakeTable("Gone", 2)));
    const std::string path = AdapterKeyPath();
    // The key is deleted while the library stays started with this adapter, so opening the key
    // fails at the moment of loading or saving and not at start-up.
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
    std::vector<WirelessProfile> table(3, Junk());
    EXPECT_EQ(LoadProfiles(table), 0);
    for (const auto& p : table)
        EXPECT_TRUE(SameProfile(p, Junk()));
    EXPECT_FALSE(SaveProfiles(MakeTable("Nowhere", 2)));
    // A save that created the missing key would report success for an adapter entry that is gone.
    // Key opens without creating, so the look itself does not disturb the result.
    EXPECT_EQ(Key(path).handle, nullptr); // not made anew
}

// --- Saves cut short ---------------------------------------------------------------------

constexpr DWORD kWaitBoundMs = 60'000;
// The exit code reported for a process ended by a signal is 128 plus the signal number: 128 + 9 =
// 137 for SIGKILL. The child program has no exit code of that value, so it cannot be mistaken for
// a normal end.
constexpr DWORD kKilled = 128 + SIGKILL;

// Runs the child program and owns its process and thread handles. The destructor ends a child that
// is still running, so a test that stops early leaves no process writing to the store.
struct Child {
    // Zeroed at the start, so hProcess is null until a process exists and the destructor then has
    // nothing to close.
    PROCESS_INFORMATION info{};

    explicit Child(const std::vector<std::string>& args) {
        std::vector<std::string> words{std::string(ORV_BIN_DIR) + "/profile_save_child"};
        words.insert(words.end(), args.begin(), args.end());
        // Kept in a non-const string because CreateProcessA takes a writable command line.
        std::string line = orv::test::commandLine(words);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info))
            << line;
    }
    ~Child() {
        if (info.hProcess) {
            if (exitCode() == STILL_ACTIVE) {
                ::kill(static_cast<pid_t>(info.dwProcessId), SIGKILL);
                // Waits until the process is really gone before the handles are closed and the
                // test's root can be removed.
                WaitForSingleObject(info.hProcess, kWaitBoundMs);
            }
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD exitCode() const {
        // Starts as STILL_ACTIVE, so a failed query reads as a running process and not as exit
        // code 0.
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    DWORD wait() const {
        // The wait is bounded so a hanging child cannot hang the test run. After a timeout the
        // code returned is STILL_ACTIVE, which matches neither 0 nor kKilled, so the caller's
        // check fails too.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, kWaitBoundMs), WAIT_OBJECT_0);
        return exitCode();
    }
};

// --- Changes applied to what is stored now ----------------------------------------------

// Every value of the adapter key whose name begins with "Profile", in order, with its bytes.
std::vector<std::pair<std::string, Bytes>> StoredValues() {
    std::vector<std::pair<std::string, Bytes>> values;
    // Goes by StoredNames and so keeps the order of writing. Comparing two results therefore
    // checks names, bytes and order at once.
    for (const std::string& name : StoredNames())
        values.emplace_back(name, AdapterValue(name));
    return values;
}

// A table given as "A,B*,C": open profiles, the starred one the default.
std::vector<WirelessProfile> TableOf(std::string_view list) {
    std::vector<WirelessProfile> table;
    // Takes one name off the front per turn. "A,B*" gives "A" without the mark, then "B" with it.
    // An empty list gives an empty table, which the rows use for an empty store.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        const bool isDefault = name.ends_with('*');
        if (isDefault)
            name.remove_suffix(1);
        table.push_back(Profile(name, static_cast<std::uint16_t>(
                                          kProfileInfrastructure | (isDefault ? kProfileDefault : 0)),
                                0, {}));
        // Without a comma, substr above took the whole rest as the name, so the list is emptied
        // here to end the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return table;
}

TEST_F(ProfileStore, AChangeIsMadeToTheStoredTableBySsid) {
    const WirelessProfile keyedB = Profile("B", kProfileWep, 1, {kKey128, kKey64, kKey64, kKey64});
    // An edit that carries a default mark of its own: the stored mark holds.
    const WirelessProfile editedA =
        Profile("A", kProfileWep | kProfileDefault, 0, {kKey64, kKey64, kKey64, kKey64});
    using Change = std::function<ProfileChangeResult(StoredProfiles&)>;
    // Each row stores a table, applies one change and states the outcome. `index` is the place of
    // the added, edited or newly default profile in the table after the change. It is -1 when the
    // change did not apply, or when a removal passes the default on to no other profile.
    const struct {
        const char* name;
        const char* stored; // what the other program stored meanwhile
        Change change;
        ProfileChange result;
        int index;
        const char* after;
    } rows[] = {
        {"add: appended to what is stored", "A,B*",
         [](StoredProfiles& a) { return StoreProfileAsDefault(Profile("C", 0, 0, {}), a); },
         ProfileChange::Stored, 2, "A,B,C*"},
        {"add: a stored SSID is replaced in place", "A*,B,C",
         [&](StoredProfiles& a) { return StoreProfileAsDefault(keyedB, a); },
         ProfileChange::Stored, 1, "A,B*,C"},
        {"add: to an empty store", "",
         [](StoredProfiles& a) { return StoreProfileAsDefault(Profile("A", 0, 0, {}), a); },
         ProfileChange::Stored, 0, "A*"},
        {"edit: in place, the stored default kept", "A,B*",
         [&](StoredProfiles& a) { return StoreEditedProfile(editedA, a); },
         ProfileChange::Stored, 0, "A,B*"},
        {"edit: of a profile removed meanwhile", "A*,C",
         [&](StoredProfiles& a) { return StoreEditedProfile(keyedB, a); }, ProfileChange::Gone,
         -1, "A*,C"},
        {"remove: the current one, the next becomes the default", "A,B*,C",
         [](StoredProfiles& a) { return RemoveStoredProfile("B", true, a); },
         ProfileChange::Stored, 1, "A,C*"},
        {"remove: the current last one, the one before becomes the default", "A,B,C*",
         [](StoredProfiles& a) { return RemoveStoredProfile("C", true, a); },
         ProfileChange::Stored, 1, "A,B*"},
        {"remove: not the current one", "A*,B,C",
         [](StoredProfiles& a) { return RemoveStoredProfile("B", false, a); },
         ProfileChange::Stored, -1, "A*,C"},
        {"remove: the only one", "A*",
         [](StoredProfiles& a) { return RemoveStoredProfile("A", true, a); },
         ProfileChange::Stored, -1, ""},
        {"remove: removed meanwhile", "A*,C",
         [](StoredProfiles& a) { return RemoveStoredProfile("B", true, a); },
         ProfileChange::Gone, -1, "A*,C"},
        {"set default", "A*,B,C",
         [](StoredProfiles& a) { return StoreDefaultProfile("C", a); }, ProfileChange::Stored, 2,
         "A,B,C*"},
        {"set default: case counts", "A*,b",
         [](StoredProfiles& a) { return StoreDefaultProfile("B", a); }, ProfileChange::Gone, -1,
         "A*,b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SaveProfiles(TableOf(row.stored)));
        const auto before = StoredValues();
        // Read after the save that prepares the row, so that only the change being tested can move
        // the counter.
        const auto counter = orv::reg::hiveChangeCounter(HKEY_LOCAL_MACHINE);
        StoredProfiles after;
        // The result table starts as junk, so a change that worked on the caller's copy instead of
        // reading the store would be exposed.
        after.table.fill(Junk());
        const ProfileChangeResult result = row.change(after);
        EXPECT_EQ(result.change, row.result);
        EXPECT_EQ(result.index, row.index);
        EXPECT_EQ(StoredProfileSsids(), row.after);
        // `after` is what is stored.
        EXPECT_TRUE(SameTable(after.Profiles(), LoadAll()));
        // A change that did not apply must not touch the registry at all. The counter shows this
        // even where rewriting the same bytes would leave equal values.
        if (row.result != ProfileChange::Stored) {
            EXPECT_EQ(StoredValues(), before);
            EXPECT_EQ(orv::reg::hiveChangeCounter(HKEY_LOCAL_MACHINE), counter)
                << "nothing is written";
            continue;
        }
        // The values, their bytes and their order: what one program's save
        // of the same table leaves.
        const auto changed = StoredValues();
        // `changed` had to be captured before this save, which rewrites the same table through the
        // plain path and serves as the reference.
        ASSERT_TRUE(SaveProfiles(after.Profiles()));
        EXPECT_EQ(changed, StoredValues());
    }
    // The edited and replaced profiles carry their new keys.
    ASSERT_TRUE(SaveProfiles(TableOf("A*,B")));
    StoredProfiles after;
    ASSERT_EQ(StoreProfileAsDefault(keyedB, after).change, ProfileChange::Stored);
    // keyedB itself carries no default mark. Storing it as the default adds kProfileDefault and
    // leaves its other fields alone.
    EXPECT_TRUE(SameProfile(after.table[1], Profile("B", kProfileWep | kProfileDefault, 1,
                                                    {kKey128, kKey64, kKey64, kKey64})));
    // The opposite case: editedA arrives with the mark, but "B" is the stored default. The edit
    // takes the new key and flags and drops the mark, so the table still has one default.
    ASSERT_EQ(StoreEditedProfile(editedA, after).change, ProfileChange::Stored);
    EXPECT_TRUE(SameProfile(after.table[0], Profile("A", kProfileWep, 0,
                                                    {kKey64, kKey64, kKey64, kKey64})));
    EXPECT_EQ(StoredProfileSsids(), "A,B*");
}

TEST_F(ProfileStore, TheTwoOrdersOfTheUtilityAndTheApplet) {
    // The utility loaded B alone; the applet then stored A as the default.
    ASSERT_TRUE(SaveProfiles(TableOf("B*")));
    // This copy is taken before "A" is stored and stays out of date for the rest of the test. The
    // later calls pass only an SSID or a single profile from it, not the whole table.
    std::vector<WirelessProfile> utility = LoadAll();
    StoredProfiles after;
    ASSERT_EQ(StoreProfileAsDefault(Profile("A", kProfileWep, 0, {kKey64, kKey64, kKey64, kKey64}),
                                    after)
                  .change,
              ProfileChange::Stored);
    // Each later change from the utility's old copy keeps A and its key.
    ASSERT_EQ(StoreDefaultProfile(utility[0].Ssid(), after).change, ProfileChange::Stored);
    // "B" keeps index 0 and "A" index 1: moving the default changes the marks, not the order.
    EXPECT_EQ(StoredProfileSsids(), "B*,A");
    ASSERT_EQ(StoreEditedProfile(utility[0], after).change, ProfileChange::Stored);
    ASSERT_EQ(StoreProfileAsDefault(Profile("C", 0, 0, {}), after).change, ProfileChange::Stored);
    EXPECT_EQ(StoredProfileSsids(), "B,A,C*");
    // Checks the bytes of "A", since a list of names would look right even if its key had been
    // lost on the way.
    EXPECT_EQ(StoredProfileValue(1),
              StoredProfileBytes("A", kProfileWep, kKey64, false));
}

TEST_F(ProfileStore, TheWatchSeesEveryCommitAndNothingElse) {
    // Each call to Changed() compares with the look before it. A commit is thus reported once, and
    // the next call returns false until something else is stored.
    ProfileStoreWatch watch;
    EXPECT_TRUE(watch.Changed()); // the first look
    EXPECT_FALSE(watch.Changed());
    LoadAll();
    EXPECT_FALSE(watch.Changed()) << "a read is no change";
    StoredProfiles after;
    ASSERT_EQ(StoreDefaultProfile("missing", after).change, ProfileChange::Gone);
    EXPECT_FALSE(watch.Changed()) << "a change that did not apply wrote nothing";
    // Another process's change.
    Child child({"save", "Other", "3"});
    EXPECT_EQ(child.wait(), 0u);
    EXPECT_TRUE(watch.Changed());
    EXPECT_FALSE(watch.Changed());
    ASSERT_EQ(StoreDefaultProfile("Other-1", after).change, ProfileChange::Stored);
    // A commit made by this very process is reported as well, not just one made by another.
    EXPECT_TRUE(watch.Changed());
}

TEST_F(ProfileStore, TwoProcessesAddingAtOnceBothLand) {
    // Two halves fill the table exactly. If one writer overwrote a change of the other, fewer than
    // kProfileCapacity profiles would be left, and none can be refused for lack of room.
    constexpr int kEach = kProfileCapacity / 2;
    const auto go = root.path() / "go";
    {
        // The inner block ends both children before the stored table is examined, even if one of
        // the waits failed.
        Child first({"add", "First", std::to_string(kEach), go.string()});
        Child second({"add", "Second", std::to_string(kEach), go.string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // both waiting
        // The children look for this file in a loop, so creating it releases both at nearly the
        // same time and makes their changes interleave.
        std::ofstream(go) << "go\n";
        EXPECT_EQ(first.wait(), 0u);
        EXPECT_EQ(second.wait(), 0u);
    }
    const std::vector<WirelessProfile> stored = LoadAll();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kProfileCapacity)) << Ssids(stored);
    EXPECT_EQ(StoredNames(), Names(kProfileCapacity));
    // Each exactly once and whole, each writer's in its own order; one default.
    int defaults = 0;
    // The next number expected from each writer. The order First-0, Second-0, Second-1 takes the
    // pair from {0, 0} to {1, 2}. A repeated, missing or swapped profile no longer matches the one
    // built from the counter.
    int next[2] = {0, 0};
    for (const WirelessProfile& p : stored) {
        const std::string ssid(p.Ssid());
        const int writer = ssid.starts_with("First-") ? 0 : ssid.starts_with("Second-") ? 1 : -1;
        ASSERT_GE(writer, 0) << ssid;
        const char* prefix = writer == 0 ? "First" : "Second";
        WirelessProfile expected = orv::test::TableProfile(prefix, next[writer]++);
        defaults += (p.flags & kProfileDefault) != 0;
        // Which profile ends up as the default depends on the writer that came last. The mark is
        // therefore copied from the stored profile here, and the number of marks is counted
        // separately.
        expected.flags = static_cast<std::uint16_t>(expected.flags | (p.flags & kProfileDefault));
        EXPECT_TRUE(SameProfile(p, expected)) << ssid;
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
    EXPECT_EQ(defaults, 1);

    // A third process's one more: the table is full, and it stays as it is.
    const auto before = StoredValues();
    // Created before the child starts, so the third writer finds it at once and does not wait.
    std::ofstream(root.path() / "go-third") << "go\n";
    Child third({"add", "Third", "1", (root.path() / "go-third").string()});
    EXPECT_EQ(third.wait(), 4u) << "the table is full";
    EXPECT_EQ(StoredValues(), before);
}

// The stored table is one of the two, whole: its values and nothing more.
void ExpectOldOrNew(const char* expected) {
    const auto oldTable = MakeTable("Old", orv::test::kOldTableSize);
    const auto newTable = MakeTable("New", orv::test::kNewTableSize);
    const auto loaded = LoadAll();
    const bool isOld = SameTable(loaded, oldTable);
    const bool isNew = SameTable(loaded, newTable);
    // Asserted first, since the checks below take for granted that the table is one of the two.
    ASSERT_TRUE(isOld || isNew) << "a mixed table: " << Ssids(loaded);
    // Loading stops at the last marker and would not notice values behind it. The list of names
    // does, so a remainder of the longer table fails here.
    EXPECT_EQ(StoredNames(), Names(static_cast<int>(loaded.size())));
    // A null `expected` accepts either table, for tests that kill at an unplanned moment.
    if (expected) {
        EXPECT_STREQ(isOld ? "old" : "new", expected);
    }
}

TEST_F(ProfileStore, SaveKilledAtAChosenPointLeavesOneTableWhole) {
    // A save deletes the 1000 names Profile0 to Profile999 and then writes its values, 60 for the
    // "New" table. Killed at any of these points, even after the last write, it must leave the old
    // table, because the new one counts only from the commit on.
    const struct {
        const char* name;
        std::vector<std::string> killAt; // empty: not killed
        const char* stored;
    } rows[] = {
        {"after the first deletion", {"deletes", "1"}, "old"},
        {"halfway through the deletions", {"deletes", "500"}, "old"},
        {"after the last deletion", {"deletes", "1000"}, "old"},
        {"after the first write", {"writes", "1"}, "old"},
        {"halfway through the writes", {"writes", "30"}, "old"},
        {"after the last write, before the commit", {"writes", "60"}, "old"},
        {"not killed", {}, "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The old table is stored anew for each row, so a row does not depend on how the one
        // before it ended.
        ASSERT_TRUE(SaveProfiles(MakeTable("Old", orv::test::kOldTableSize)));
        std::vector<std::string> args{"save", "New", std::to_string(orv::test::kNewTableSize)};
        args.insert(args.end(), row.killAt.begin(), row.killAt.end());
        Child child(args);
        EXPECT_EQ(child.wait(), row.killAt.empty() ? 0u : kKilled);
        ExpectOldOrNew(row.stored);
    }
}

TEST_F(ProfileStore, SavesKilledAtAnyMomentLeaveOneTableWhole) {
    const auto ready = root.path() / "saved";
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The file from the previous round has to go, or the wait below would end before the new
        // child had saved anything.
        std::filesystem::remove(ready);
        Child child({"alternate", ready.string()});
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
        // Also ends when the child has exited or the time is up. The ASSERT below then reports the
        // missing file instead of the loop running on.
        while (!std::filesystem::exists(ready) && child.exitCode() == STILL_ACTIVE &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(std::filesystem::exists(ready));
        // A different moment of the save cycle each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 11 * round));
        ASSERT_EQ(::kill(static_cast<pid_t>(child.info.dwProcessId), SIGKILL), 0);
        // The child must have ended before the store is read, as it could otherwise still commit a
        // table between the checks.
        EXPECT_EQ(child.wait(), kKilled);
        ExpectOldOrNew(nullptr);
    }
}

// Over the change path: the stored table is the one before the change or the
// one after it, whole.
void ExpectBeforeOrAfterRemoval(const std::vector<WirelessProfile>& before,
                                const std::vector<WirelessProfile>& after, const char* expected) {
    const auto loaded = LoadAll();
    const bool isBefore = SameTable(loaded, before);
    const bool isAfter = SameTable(loaded, after);
    ASSERT_TRUE(isBefore || isAfter) << "a mixed table: " << Ssids(loaded);
    // As in the save tests, values behind the last marker would be missed by loading and are
    // caught by their names.
    EXPECT_EQ(StoredNames(), Names(static_cast<int>(loaded.size())));
    if (expected) {
        EXPECT_STREQ(isBefore ? "before" : "after", expected);
    }
}

TEST_F(ProfileStore, AChangeKilledAtAChosenPointLeavesOneTableWhole) {
    const auto before = MakeTable("Old", orv::test::kOldTableSize);
    // Old-42 removed as the current profile: Old-43 becomes the default.
    auto after = before;
    after.erase(after.begin() + 42);
    // After the erase, index 42 holds the former Old-43. The flag belongs in the expected table
    // because the child removes the profile as the current one, which passes the default on.
    after[42].flags |= kProfileDefault;
    // The removal rewrites the whole table, so it has the same 1000 deletions as a save, followed
    // by 99 writes for a table one profile shorter.
    const struct {
        const char* name;
        std::vector<std::string> killAt; // empty: not killed
        const char* stored;
    } rows[] = {
        {"after the first deletion", {"deletes", "1"}, "before"},
        {"halfway through the deletions", {"deletes", "500"}, "before"},
        {"after the last deletion", {"deletes", "1000"}, "before"},
        {"after the first write", {"writes", "1"}, "before"},
        {"halfway through the writes", {"writes", "50"}, "before"},
        {"after the last write, before the commit", {"writes", "99"}, "before"},
        {"not killed", {}, "after"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SaveProfiles(before));
        std::vector<std::string> args{"remove", "Old-42"};
        args.insert(args.end(), row.killAt.begin(), row.killAt.end());
        Child child(args);
        EXPECT_EQ(child.wait(), row.killAt.empty() ? 0u : kKilled);
        ExpectBeforeOrAfterRemoval(before, after, row.stored);
    }
}

TEST_F(ProfileStore, ChangesKilledAtAnyMomentLeaveOneTableWhole) {
    // Old-7 removed, then stored again as the default: it goes to the end.
    auto before = MakeTable("Old", orv::test::kNewTableSize);
    // Builds the state the child returns to after each full turn: the profile moves from index 7
    // to the end and is marked as the default.
    before.push_back(before[7]);
    before.erase(before.begin() + 7);
    before.back().flags |= kProfileDefault;
    // The state between the two halves of a turn. The child removes the profile as not being the
    // current one, so no other profile takes over the mark and this table has no default.
    auto after = before;
    after.pop_back();
    const auto ready = root.path() / "changed";
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Starting from `before` makes each commit of the child lead to `after` or back to
        // `before`, so these two are the only whole tables that can be found.
        ASSERT_TRUE(SaveProfiles(before));
        std::filesystem::remove(ready);
        Child child({"toggle", "Old-7", ready.string()});
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
        while (!std::filesystem::exists(ready) && child.exitCode() == STILL_ACTIVE &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(std::filesystem::exists(ready));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 11 * round));
        ASSERT_EQ(::kill(static_cast<pid_t>(child.info.dwProcessId), SIGKILL), 0);
        EXPECT_EQ(child.wait(), kKilled);
        ExpectBeforeOrAfterRemoval(before, after, nullptr);
    }
}

} // namespace
