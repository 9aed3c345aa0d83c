// Registry files in the forms Windows' and Wine's regedit write: what two
// files written by Wine 8.0 hold, read value by value and written back byte
// for byte; every encoding and line end of the two forms; and the faults a
// file of either form can have, each refused at its line.
#include "platform/win32/reg_key.h"
#include "platform/win32/regfile.h"
#include "platform/win32/regfile_encoding.h"
#include "tests/support/named_rows.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

namespace {

using orv::reg::RegFileForm;

using orv::test::PrintTo;

// A path that cannot be opened gives an empty string, not an error: the stream yields no
// characters. A test that depends on a file has to check for emptiness itself, as the Wine test
// does before it imports.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path is built from the source directory given at compile time, so it does not depend on the
// directory the test runs in.
std::string fixture(const char* name) {
    return readFile(std::string(ORV_SOURCE_DIR) + "/tests/data/reg-written-by-wine/" + name);
}

// glibc's converter, as an independent reference for the encodings.
std::string iconvert(std::string_view text, const char* from, const char* to) {
    // iconv_open takes the target encoding first, the reverse of this function's own order of
    // arguments.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no converter>";
    // Four bytes of output for each byte of input covers the growth in the conversions used here:
    // ASCII doubles as UTF-16, and the Windows-1252 euro sign, one byte, becomes three in UTF-8.
    // The extra 8 keep the buffer from being empty for empty input.
    std::string out(text.size() * 4 + 8, '\0');
    // iconv's parameter is a pointer to non-const char, though it only moves the pointer along and
    // leaves the text as it is.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // The result is kept and the descriptor closed before the test for failure, so both ways out
    // release it. A malformed sequence and one cut off at the end of the text both count as
    // failure.
    const std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        return "<does not convert>";
    // outLeft has counted down to the bytes left unused. For "a" to UTF-16LE the buffer has 12
    // bytes, 10 stay unused, and the result is cut to 2.
    out.resize(out.size() - outLeft);
    return out;
}

// The loop variable is unsigned so that a byte such as 0xff prints as "ff"; as a signed char it
// would widen to "ffffffff" and be cut by the buffer. Two digits and the terminator fit in the 4
// bytes.
std::string hex(std::string_view bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

// Every key below a key and every value, as lines that compare whole: path,
// value name, type and data in hex.
std::vector<std::string> dump(HKEY root, const char* path) {
    // A key that cannot be opened gives one marker line in place of a tree, so a comparison fails
    // with a readable difference instead of two empty lists matching.
    std::vector<std::string> lines;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return {"<no key>"};
    const orv::RegKey key(opened);
    // The walk visits the starting key itself first, with an empty path, and a parent before its
    // children; the expected trees rely on this order. The value walk's status is returned to the
    // key walk, so an error in either ends up in the one status checked below.
    const LONG status =
        orv::reg::forEachKeyBelow(key.get(), [&](HKEY at, const std::string& below) {
            lines.push_back("[" + below + "]");
            return orv::reg::forEachValue(at, [&](const std::string& name, DWORD type,
                                                  const std::vector<BYTE>& data) {
                // Data is written as type name and hex, so an embedded or missing NUL shows. A
                // value without data leaves a line that ends in the space after the type, and the
                // expected lines are built with that same space.
                lines.push_back(
                    "  \"" + name + "\" " + orv::reg::valueTypeName(type) + " " +
                    hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
                return ERROR_SUCCESS;
            });
        });
    // An error is added as a last line, so a walk that stopped halfway cannot compare equal to a
    // full tree.
    if (status != ERROR_SUCCESS)
        lines.push_back("<error " + std::to_string(status) + ">");
    return lines;
}

// Gives the file's bytes, or a short text in angle brackets when the name does not parse or the
// export fails, which no expected file equals. The warnings are handed over only on success; after
// a failure the caller's list is as it was.
std::string exported(const char* path, RegFileForm form,
                     std::vector<std::string>* warnings = nullptr) {
    orv::reg::KeyName name;
    if (!orv::reg::parseKeyName(path, name))
        return "<bad key name>";
    std::string file;
    const orv::reg::RegFileResult result = orv::reg::exportRegFile(name, form, file);
    if (!result)
        return "<" + result.message + ">";
    if (warnings)
        *warnings = result.warnings;
    return file;
}

// googletest makes a new fixture object for each test, so each one starts with a TempRoot of its
// own and sees no keys from the tests before it.
class RegFileForms : public testing::Test {
protected:
    orv::test::TempRoot root;
};

// --- The files Wine wrote ---------------------------------------------------------------

// A value as the registry holds it: type and bytes (text in UTF-8).
struct StoredValue {
    // The data is a std::string because it carries its own length: registry data may hold NUL
    // bytes, and whether a string ends in one is part of what the tests compare.
    const char* name;
    DWORD type;
    std::string data;
};

// Adds the terminator that a quoted string in a file is stored with. An empty string is therefore
// one byte, 00, and differs from a value with no data at all.
std::string sz(std::string_view text) {
    return std::string(text) + '\0';
}

// What the fixtures' README lists, as stored; `unicode` is the one value in
// which the two files differ (Windows-1252 has no place for 日本).
std::vector<std::string> probeTree(const std::string& unicode) {
    // The binary value holds the bytes 00 to 3f and then ff, fe, 80 and 7f, 68 in all, so control
    // characters and bytes with the high bit set both have to survive.
    std::string binary;
    for (int i = 0; i < 0x40; ++i)
        binary.push_back(static_cast<char>(i));
    binary += "\xff\xfe\x80\x7f";
    // Rows with a NUL inside give their length, since a plain literal would stop at the first one:
    // Dword would shrink to the single byte 2a. Multi is 4 + 4 + 6 bytes for its three strings and
    // one more NUL to end the list, 15. Numbers are stored low byte first, so Qword's bytes 01 to
    // 08 are 0x0807060504030201. The order of the rows matters, because the dump is compared line
    // by line.
    const StoredValue probe[] = {
        {"", REG_SZ, sz("default value")},
        {"Backslash", REG_SZ, sz("C:\\Program Files\\Probe\\")},
        {"Binary", REG_BINARY, binary},
        {"Dword", REG_DWORD, std::string("\x2a\0\0\0", 4)},
        {"DwordMax", REG_DWORD, "\xff\xff\xff\xff"},
        {"Empty", REG_SZ, sz("")},
        {"EmptyBinary", REG_BINARY, ""},
        {"Expand", REG_EXPAND_SZ, sz("%SystemRoot%\\system32")},
        {"Multi", REG_MULTI_SZ, std::string("one\0two\0three\0\0", 15)},
        {"Name \"q\" \\ bs", REG_SZ, sz("named")},
        {"Newline", REG_SZ, sz("line1\nline2")},
        {"Quote", REG_SZ, sz("say \"hi\" now")},
        {"Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"Unicode", REG_SZ, sz(unicode)},
    };
    std::vector<std::string> lines{"[]"};
    for (const StoredValue& v : probe)
        lines.push_back("  \"" + std::string(v.name) + "\" " + orv::reg::valueTypeName(v.type) +
                        " " + hex(v.data));
    // A key without values still has its line, so an import that dropped empty keys would be
    // noticed.
    lines.push_back("[EmptyKey]");
    lines.push_back("[Sub1]");
    lines.push_back("  \"Inner\" REG_SZ " + hex(sz("inner")));
    lines.push_back("[Sub1\\Deep]");
    lines.push_back("  \"Level\" REG_DWORD " + hex(std::string("\3\0\0\0", 4)));
    return lines;
}

// One file written by Wine, the form to export it in again, and the text its "Unicode" value is
// expected to hold.
struct WineFile {
    const char* name;
    const char* file;
    RegFileForm form;
    std::string unicode;
};

const WineFile kWineFiles[] = {
    {"Version5Utf16", "wine5.reg", RegFileForm::Version5,
     "caf\u00e9 Gr\u00fc\u00dfe \u20ac \u65e5\u672c"},
    {"Regedit4Cp1252", "wine4.reg", RegFileForm::Regedit4, "caf\u00e9 Gr\u00fc\u00dfe \u20ac ??"},
};

class WineFiles : public RegFileForms, public testing::WithParamInterface<WineFile> {};

// The two halves check different things. The dump shows that the import understood each value;
// comparing the export with the original bytes also covers what the tree does not hold, such as
// the header, the order of values and the line breaks inside hex data.
TEST_P(WineFiles, ImportHoldsEveryValueOfTheFixtureAndExportGivesTheFileBackByteForByte) {
    const WineFile& c = GetParam();
    const std::string file = fixture(c.file);
    // Without this check a missing fixture would show up only as a refused import, since readFile
    // gives an empty string for it.
    ASSERT_FALSE(file.empty());
    const orv::reg::RegFileResult imported = orv::reg::importRegText(file);
    ASSERT_TRUE(imported) << imported.line << ": " << imported.message;
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Software\\Probe"), probeTree(c.unicode));

    // The list starts with an entry so that finding it empty afterwards proves the export replaced
    // it, not merely that nobody touched it.
    std::vector<std::string> warnings{"not set"};
    EXPECT_EQ(exported("HKLM\\Software\\Probe", c.form, &warnings), file);
    EXPECT_TRUE(warnings.empty());
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(RegFileForms, WineFiles, testing::ValuesIn(kWineFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Written as REGEDIT4, the 5.00 file's tree is what Wine itself wrote as
// REGEDIT4: the characters Windows-1252 lacks become "?", and the export says
// which value lost them.
TEST_F(RegFileForms, TheUnicodeTreeAsRegedit4IsWinesRegedit4FileWithAWarning) {
    ASSERT_TRUE(orv::reg::importRegText(fixture("wine5.reg")));
    std::vector<std::string> warnings;
    EXPECT_EQ(exported("HKLM\\Software\\Probe", RegFileForm::Regedit4, &warnings),
              fixture("wine4.reg"));
    // An ASSERT, because the next check indexes the list and would read past its end if it were
    // empty.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "the value \"Unicode\" of \"HKEY_LOCAL_MACHINE\\Software\\Probe\" holds "
                           "characters outside Windows-1252: written as \"?\"");
}

// --- Every way of writing the two forms -------------------------------------------------

// One tree, as the two forms hold it (in UTF-8 here; encoded per row):
// strings with escapes and non-ASCII text, hex(2)/hex(7)/hex(1) in the form's
// own encoding.
const std::string kVersion5Text = "Windows Registry Editor Version 5.00\n"
                                  "\n"
                                  "; K\u00e4se\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Forms\\K\u00e4se]\n"
                                  "@=\"caf\u00e9 \\\"x\\\" a\\\\b\\nc\\rd\"\n"
                                  "\"\u00c4\"=hex(2):25,00,e9,00,25,00,00,00\n"
                                  "\"M\"=hex(7):e9,00,00,00,ac,20,\\\n"
                                  "  00,00,00,00\n"
                                  "\"Raw\"=hex(1):30,00\n"
                                  "\"D\"=dword:00000001\n";
// The same tree with hex data in Windows-1252, one byte a character. "%é%" is 25,e9,25,00 here and
// 25,00,e9,00,25,00,00,00 in the other form; the euro sign is 80 here and ac,20 there. "Raw" has
// no terminator in either form, so it must come back as the single character 0.
const std::string kRegedit4Text = "REGEDIT4\n"
                                  "\n"
                                  "; K\u00e4se\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Forms\\K\u00e4se]\n"
                                  "@=\"caf\u00e9 \\\"x\\\" a\\\\b\\nc\\rd\"\n"
                                  "\"\u00c4\"=hex(2):25,e9,25,00\n"
                                  "\"M\"=hex(7):e9,00,80,\\\n"
                                  "  00,00\n"
                                  "\"Raw\"=hex(1):30\n"
                                  "\"D\"=dword:00000001\n";

// What both texts must give once imported, with strings in UTF-8 whatever the file used. "M" is 8
// bytes: two for é, a NUL, three for the euro sign, and two NULs. The values stand in the order of
// the file, not sorted by name. The list is built on the first call and shared afterwards.
const std::vector<std::string>& formsTree() {
    static const std::vector<std::string> tree{
        "[]",
        "  \"\" REG_SZ " + hex(sz("caf\u00e9 \"x\" a\\b\nc\rd")),
        "  \"\u00c4\" REG_EXPAND_SZ " + hex(sz("%\u00e9%")),
        "  \"M\" REG_MULTI_SZ " + hex(std::string("\u00e9\0\u20ac\0\0", 8)),
        "  \"Raw\" REG_SZ " + hex("0"),
        "  \"D\" REG_DWORD " + hex(std::string("\1\0\0\0", 4)),
    };
    return tree;
}

// Puts a carriage return before each line feed and expects text that has none yet. The "\r" inside
// the sample strings is a backslash and a letter at this point, so it is left alone.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

struct Encoding {
    const char* name;
    std::string file;
};

// Line ends are changed before the text is converted: a carriage return added afterwards would be
// a single byte and would shift the 16-bit units that follow it. The rows use the two sample
// texts, so those must stay defined above this table, as globals of one source file are
// initialised in order.
const Encoding kEncodings[] = {
    {"Version5Utf16Crlf", "\xff\xfe" + iconvert(crlf(kVersion5Text), "UTF-8", "UTF-16LE")},
    {"Version5Utf16Lf", "\xff\xfe" + iconvert(kVersion5Text, "UTF-8", "UTF-16LE")},
    {"Version5Utf8", kVersion5Text},
    {"Version5Utf8Crlf", crlf(kVersion5Text)},
    {"Version5Utf8WithByteOrderMark", "\xef\xbb\xbf" + kVersion5Text},
    {"Regedit4Cp1252", iconvert(kRegedit4Text, "UTF-8", "CP1252")},
    {"Regedit4Cp1252Crlf", iconvert(crlf(kRegedit4Text), "UTF-8", "CP1252")},
    // An editor's UTF-8 byte-order mark says how the text is written; hex data
    // stays REGEDIT4's.
    {"Regedit4Utf8WithByteOrderMark", "\xef\xbb\xbf" + kRegedit4Text},
};

class Encodings : public RegFileForms, public testing::WithParamInterface<Encoding> {};

// All rows are compared with one expected tree, so neither the encoding nor the line end may show
// in what is stored. The key is opened by its UTF-8 name even when the file spelled it in UTF-16
// or Windows-1252.
TEST_P(Encodings, EachEncodingAndLineEndGivesTheSameTree) {
    const orv::reg::RegFileResult imported = orv::reg::importRegText(GetParam().file);
    ASSERT_TRUE(imported) << imported.line << ": " << imported.message;
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Software\\Forms\\K\u00e4se"), formsTree());
}

INSTANTIATE_TEST_SUITE_P(RegFileForms, Encodings, testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Exported in either form and imported into a fresh root, the tree is the
// same, line breaks and quotes in strings included.
TEST_F(RegFileForms, BothFormsGiveTheTreeBack) {
    ASSERT_TRUE(orv::reg::importRegText(kVersion5Text));
    for (RegFileForm form : {RegFileForm::Version5, RegFileForm::Regedit4}) {
        SCOPED_TRACE(form == RegFileForm::Version5 ? "Version5" : "Regedit4");
        // The export has to come before the fresh root is made; after that the registry calls work
        // on the new root, which does not hold the tree yet.
        const std::string file = exported("HKLM\\Software\\Forms", form);
        orv::test::TempRoot fresh;
        const orv::reg::RegFileResult imported = orv::reg::importRegText(file);
        ASSERT_TRUE(imported) << imported.line << ": " << imported.message;
        EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Software\\Forms\\K\u00e4se"), formsTree());
    }
}

// --- Faults -----------------------------------------------------------------------------

std::string utf16(std::string_view utf8) {
    // Adds no byte-order mark, so several pieces can be joined behind one mark and raw units, such
    // as half a surrogate pair, put between them.
    return iconvert(utf8, "UTF-8", "UTF-16LE");
}

const std::string kHeader5 =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n";

// Lines are counted from 1, and the text is a part of the message, not the whole of it.
struct Fault {
    const char* name;
    std::string file;
    int line;
    std::string says;
};

const Fault kFaults[] = {
    {"LoneHighSurrogate",
     "\xff\xfe" + utf16(kHeader5 + "\"ok\"=\"1\"\r\n\"x\"=\"") + std::string("\x00\xd8", 2) +
         utf16("\"\r\n"),
     5, "a high surrogate without its low one"},
    {"LoneLowSurrogate", "\xff\xfe" + utf16(kHeader5 + "\"x\"=\"") + std::string("\x00\xdc", 2), 4,
     "a low surrogate without its high one"},
    {"FileEndsInHalfACharacter", "\xff\xfe" + utf16(kHeader5 + "\"x\"=\"1\"") + "\"", 4,
     "an odd number of bytes"},
    {"ByteOrderMarkCutShort", "\xff", 1, "byte-order mark"},
    {"Utf8ByteOrderMarkCutShort", "\xef\xbbREGEDIT4\n", 1, "byte-order mark"},
    {"BigEndian", "\xfe\xff" + std::string("\0W", 2), 1, "big-endian"},
    {"Utf16WithoutByteOrderMark", utf16(kHeader5), 1, "without its byte-order mark"},
    {"Regedit4HeaderInUtf16", "\xff\xfe" + utf16("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"), 1,
     "mixes the two forms"},
    {"SecondHeaderOfTheOtherForm",
     "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\nWindows Registry Editor Version 5.00\n", 4,
     "a second header"},
    {"MultiStringOfOddLengthIn5",
     "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"m\"=hex(7):61,00,62\n", 3,
     "hex(7) data of a \"Windows Registry Editor Version 5.00\" file is UTF-16LE, and this has an "
     "odd number of bytes"},
    {"OddLengthOnAContinuationLine",
     "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"ok\"=\"1\"\n"
     "\"m\"=hex(7):61,00,\\\n  62,00,63\n",
     4, "odd number of bytes"},
    {"ExpandStringWithALoneSurrogate",
     "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"e\"=hex(2):00,d8,00,00\n", 3,
     "hex(2) data"},
    {"Version5Utf8WithA1252Byte",
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"caf\xe9\"\n", 4,
     "not UTF-8 text"},
    {"NoHeader", "\xff\xfe" + utf16("[HKEY_LOCAL_MACHINE\\A]\r\n"), 1, "not a registry file"},
};

class Faults : public RegFileForms, public testing::WithParamInterface<Fault> {};

TEST_P(Faults, AreRefusedAtTheirLineAndChangeNothing) {
    const Fault& c = GetParam();
    const orv::reg::RegFileResult result = orv::reg::importRegText(c.file);
    EXPECT_EQ(result.status, ERROR_BAD_FORMAT);
    EXPECT_EQ(result.line, c.line) << result.message;
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    HKEY key = nullptr;
    // Key A must not exist even where its section and a first value were well formed: the file is
    // refused as a whole, not from the bad line on.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "A", &key), ERROR_FILE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(RegFileForms, Faults, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What an export cannot write as it is -------------------------------------------------

TEST_F(RegFileForms, StringBytesThatAreNotUtf8AreReplacedAndNamed) {
    HKEY created = nullptr;
    // The value is stored through the API, because a file could not bring it in: the lone byte e9
    // is "é" in Windows-1252 but not valid UTF-8.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Odd", &created), ERROR_SUCCESS);
    const orv::RegKey key(created);
    ASSERT_EQ(key.setValue("Latin1", REG_SZ, std::vector<BYTE>{'c', 'a', 'f', 0xe9, 0}),
              ERROR_SUCCESS);
    std::vector<std::string> warnings;
    // The exported file is UTF-16, so the line is searched for in that encoding. The replacement
    // U+FFFD appears as fd,ff, low byte first.
    const std::string file = exported("HKLM\\Software\\Odd", RegFileForm::Version5, &warnings);
    // Not a string that a quoted form gives back: hex(1), with U+FFFD for the byte.
    EXPECT_NE(file.find(utf16("\"Latin1\"=hex(1):63,00,61,00,66,00,fd,ff,00,00\r\n")),
              std::string::npos)
        << hex(file);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"Latin1\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("not UTF-8"), std::string::npos) << warnings[0];
}

// --- Type names ---------------------------------------------------------------------------

TEST(RegValueTypes, EveryTypeHasItsNameAndBack) {
    // The numbers are written out instead of using the constants, so that a wrong constant would
    // fail here too.
    const struct {
        DWORD type;
        const char* name;
    } types[] = {
        {0, "REG_NONE"},
        {1, "REG_SZ"},
        {2, "REG_EXPAND_SZ"},
        {3, "REG_BINARY"},
        {4, "REG_DWORD"},
        {5, "REG_DWORD_BIG_ENDIAN"},
        {6, "REG_LINK"},
        {7, "REG_MULTI_SZ"},
        {8, "REG_RESOURCE_LIST"},
        {9, "REG_FULL_RESOURCE_DESCRIPTOR"},
        {10, "REG_RESOURCE_REQUIREMENTS_LIST"},
        {11, "REG_QWORD"},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(orv::reg::valueTypeName(t.type), t.name);
        EXPECT_EQ(orv::reg::valueTypeNamed(t.name), t.type);
    }
    // A number without a name is shown in hex, and a name nobody knows gives no type at all. The
    // two LITTLE_ENDIAN names are second names for the plain types: they are accepted on the way
    // in, in lower case too, while the loop above shows that type 4 is written as REG_DWORD.
    EXPECT_EQ(orv::reg::valueTypeName(0x1234), "REG_UNKNOWN(0x1234)");
    EXPECT_EQ(orv::reg::valueTypeNamed("reg_dword_little_endian"), REG_DWORD);
    EXPECT_EQ(orv::reg::valueTypeNamed("REG_QWORD_LITTLE_ENDIAN"), REG_QWORD);
    EXPECT_EQ(orv::reg::valueTypeNamed("REG_TEXT"), std::nullopt);
}

// --- The encodings, against glibc's iconv -------------------------------------------------

TEST(RegFileEncoding, Cp1252IsWindowsTableByteForByte) {
    bool lossy = false;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = orv::reg::encoding::cp1252ToUtf8(
            std::vector<std::uint8_t>{static_cast<std::uint8_t>(b)});
        // glibc leaves the five unassigned bytes unconverted; Windows maps
        // each to the C1 control of its number.
        const bool unassigned = b == 0x81 || b == 0x8d || b == 0x8f || b == 0x90 || b == 0x9d;
        // ISO-8859-1 maps each byte to the code point of the same number, which is what the five
        // bytes need: 0x81 becomes U+0081, in UTF-8 c2 81.
        EXPECT_EQ(utf8, unassigned ? iconvert(byte, "ISO-8859-1", "UTF-8")
                                   : iconvert(byte, "CP1252", "UTF-8"));
        const std::vector<std::uint8_t> back = orv::reg::encoding::utf8ToCp1252(utf8, lossy);
        EXPECT_EQ(back, std::vector<std::uint8_t>{static_cast<std::uint8_t>(b)});
    }
    EXPECT_FALSE(lossy);
    // Three different reasons for a "?": the Japanese character has no place in the table, U+0080
    // has none because byte 0x80 is the euro sign, and ff is not UTF-8. The "!" after them shows
    // that the conversion goes on.
    const std::vector<std::uint8_t> outside =
        orv::reg::encoding::utf8ToCp1252("\u65e5\u0080\xff!", lossy);
    EXPECT_EQ(outside, (std::vector<std::uint8_t>{'?', '?', '?', '!'}));
    EXPECT_TRUE(lossy);
}

TEST(RegFileEncoding, Utf16MatchesIconvBothWays) {
    std::string every;
    // One code point for each UTF-8 length and for the limits: U+FFFF is the last that fits one
    // 16-bit unit, the next needs a surrogate pair, and U+10FFFF is the last there is. Reading the
    // char32_t as UTF-32LE relies on a little-endian machine.
    for (char32_t c :
         {U'a', U'\u00e9', U'\u20ac', U'\u65e5', U'\uffff', U'\U0001F600', U'\U0010FFFF'})
        every +=
            iconvert(std::string_view(reinterpret_cast<const char*>(&c), 4), "UTF-32LE", "UTF-8");
    // A NUL with a character after it shows that the converters go by length and do not stop at
    // the NUL.
    every += std::string("\0z", 2);
    bool lossy = false;
    const std::vector<std::uint8_t> units = orv::reg::encoding::utf8ToUtf16le(every, lossy);
    EXPECT_FALSE(lossy);
    EXPECT_EQ(std::string(units.begin(), units.end()), iconvert(every, "UTF-8", "UTF-16LE"));
    std::string back;
    orv::reg::encoding::Utf16Fault fault;
    EXPECT_TRUE(orv::reg::encoding::utf16leToUtf8(units, back, fault));
    EXPECT_EQ(back, every);

    // In order: a surrogate written as UTF-8, an overlong form of "/", a code point above
    // U+10FFFF, a continuation byte on its own, and a euro sign without its last byte. Each is
    // faulty from its first byte, so the offset is 0 even where the sequence is only cut short.
    for (std::string_view bad :
         {"\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\x80", "\xe2\x82"}) {
        SCOPED_TRACE(hex(bad));
        EXPECT_EQ(orv::reg::encoding::firstInvalidUtf8(bad), 0u);
        EXPECT_EQ(iconvert(bad, "UTF-8", "UTF-16LE"), "<does not convert>");
    }
}

// --- The tool -----------------------------------------------------------------------------

struct ToolRun {
    int exitCode;
    std::string out;
};

// The command goes through the shell, which takes one level of backslashes: "\\\\" in the source
// is "\\" on the command line and "\" for the tool. Error output is joined to standard output, so
// one string holds both.
ToolRun orvreg(const std::string& arguments) {
    const std::string command = std::string(ORV_BIN_DIR) + "/orvreg " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    // The output is read to its end before pclose waits; a tool with more to say than the pipe
    // holds would otherwise block.
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit code and gives -1, which no step expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(RegFileForms, ToolImportsWinesFileQueriesItsTypesAndExportsEitherForm) {
    const std::string wine5 =
        std::string(ORV_SOURCE_DIR) + "/tests/data/reg-written-by-wine/wine5.reg";
    const std::string saved = (root.path() / "saved.reg").string();
    const std::string saved4 = (root.path() / "saved4.reg").string();
    // The steps build on one another: the import feeds the queries and both exports, and each add
    // comes before its query. An empty output matches anything, so those steps check the exit code
    // alone. Numbers are shown without leading zeros, 0x01020304 as 0x1020304. 0x100000000 is one
    // more than 32 bits hold. "/a" asks for REGEDIT4, which is why that export warns about
    // "Unicode".
    const struct {
        std::string arguments;
        int exitCode;
        std::string output; // a part the output must hold
    } steps[] = {
        {"import " + wine5, 0, ""},
        {"query HKLM\\\\Software\\\\Probe /v Expand", 0,
         "    Expand    REG_EXPAND_SZ    %SystemRoot%\\system32\n"},
        {"query HKLM\\\\Software\\\\Probe /v Multi", 0,
         "    Multi    REG_MULTI_SZ    one\\0two\\0three\n"},
        {"query HKLM\\\\Software\\\\Probe /v Unicode", 0,
         "    Unicode    REG_SZ    caf\u00e9 Gr\u00fc\u00dfe \u20ac \u65e5\u672c\n"},
        {"query HKLM\\\\Software\\\\Probe /v Qword", 0,
         "    Qword    REG_QWORD    0x807060504030201\n"},
        {"add HKLM\\\\Software\\\\Types /v Big /t REG_DWORD_BIG_ENDIAN /d 0x01020304", 0, ""},
        {"query HKLM\\\\Software\\\\Types /v Big", 0,
         "    Big    REG_DWORD_BIG_ENDIAN    0x1020304\n"},
        {"add HKLM\\\\Software\\\\Types /v Q /t REG_QWORD /d 0x1122334455667788", 0, ""},
        {"query HKLM\\\\Software\\\\Types /v Q", 0, "    Q    REG_QWORD    0x1122334455667788\n"},
        {"add HKLM\\\\Software\\\\Types /v L /t REG_LINK /d 6100", 0, ""},
        {"query HKLM\\\\Software\\\\Types /v L", 0, "    L    REG_LINK    6100\n"},
        {"add HKLM\\\\Software\\\\Types /v R /t REG_RESOURCE_REQUIREMENTS_LIST /d 01", 0, ""},
        {"query HKLM\\\\Software\\\\Types /v R", 0,
         "    R    REG_RESOURCE_REQUIREMENTS_LIST    01\n"},
        {"add HKLM\\\\Software\\\\Types /v D /t REG_DWORD_BIG_ENDIAN /d 0x100000000", 1,
         "REG_DWORD_BIG_ENDIAN data must be a number from 0 to 0xffffffff"},
        {"export HKLM\\\\Software\\\\Probe " + saved, 0, ""},
        {"export HKLM\\\\Software\\\\Probe " + saved4 + " /a", 0,
         "orvreg: warning: the value \"Unicode\" of \"HKEY_LOCAL_MACHINE\\Software\\Probe\" holds "
         "characters outside Windows-1252"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.arguments);
        const ToolRun run = orvreg(step.arguments);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.out;
        EXPECT_NE(run.out.find(step.output), std::string::npos) << run.out;
    }
    EXPECT_EQ(readFile(saved), fixture("wine5.reg"));
    EXPECT_EQ(readFile(saved4), fixture("wine4.reg"));
}

TEST_F(RegFileForms, ToolNamesTheLineOfAFaultInAUtf16File) {
    const std::string file = (root.path() / "bad5.reg").string();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the tool opens it.
    std::ofstream(file, std::ios::binary)
        << "\xff\xfe" + utf16(kHeader5 + "\"m\"=hex(7):61,00,62\r\n");
    const ToolRun run = orvreg("import " + file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("bad5.reg:4: hex(7) data of a"), std::string::npos) << run.out;
}

} // namespace
