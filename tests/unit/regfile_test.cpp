/*
 * Exercises registry files in the REGEDIT4 form, first by calling importRegText and exportRegText
 * in this process and then by running the orvreg program through a shell. The fixture gives each
 * test its own temporary registry root, and the tool's steps see the same root as the test's
 * direct registry calls. Round trips store values, export them, remove them or switch to a fresh
 * root, import the text and compare byte for byte. Refusals are checked by status or exit code and
 * message, and several also confirm that nothing was changed. The tables of tool steps run in
 * order, with later steps relying on earlier ones.
 */
#include "platform/win32/regfile.h"

#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using orv::reg::exportRegText;
using orv::reg::importRegText;
using orv::reg::KeyName;

class RegFile : public testing::Test {
protected:
    orv::test::TempRoot root;

    // Reads one value below HKEY_LOCAL_MACHINE as raw bytes, terminator included if one is stored.
    // A missing key and a missing value give different markers, and the tests use that difference.
    // The type is filled in only when the caller passes a place for it.
    static std::string value(const char* path, const char* name, DWORD* type = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS)
            return "<no key>";
        char buffer[512];
        // Holds the room in the buffer before the call and the number of bytes stored after it;
        // the result is built from that count, so NULs in the data are kept.
        DWORD size = sizeof buffer;
        const LONG status =
            RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size);
        // Closed before the status is looked at, so a missing value does not leave the handle
        // open.
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(buffer, size) : "<none>";
    }
};

TEST_F(RegFile, ImportsEveryKindOfValue) {
    // In a raw literal the backslashes and line ends reach the importer as they stand, so the line
    // after "Long" is a real continuation line. The last two sections create a key under the
    // short, lower-case root name and delete it under the full one, which works only if both name
    // the same root.
    const auto result = importRegText(R"(REGEDIT4

; a comment
[HKEY_LOCAL_MACHINE\Software\OrvWake]
"ShowIcon"="1"
"Quoted"="say \"hi\" C:\\dir"
@="default"
"Count"=dword:0000002a
"Blob"=hex:01,02,ff
"Multi"=hex(7):61,00,62,00,00
"Long"=hex:00,01,02,03,\
  04,05
"Raw"=hex(1):30

[hklm\Software\Gone]
[-HKEY_LOCAL_MACHINE\Software\Gone]
)");
    ASSERT_TRUE(result) << result.line << ": " << result.message;

    // A quoted string gains a terminator, so "1" is two bytes; the length 2 takes in the literal's
    // own NUL. "Quoted" is 15 characters after its escapes are resolved, 16 bytes with the NUL.
    // Hex data is stored exactly as given: hex(1):30 stays one byte without a terminator, and
    // hex(7) is read here as one byte a character.
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } expected[] = {
        {"ShowIcon", REG_SZ, std::string("1", 2)},
        {"Quoted", REG_SZ, std::string("say \"hi\" C:\\dir\0", 16)},
        {"", REG_SZ, std::string("default", 8)},
        {"Count", REG_DWORD, std::string("\x2a\0\0\0", 4)},
        {"Blob", REG_BINARY, "\x01\x02\xff"},
        {"Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"Long", REG_BINARY, std::string("\0\1\2\3\4\5", 6)},
        {"Raw", REG_SZ, "0"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        DWORD type = 0;
        EXPECT_EQ(value("Software\\OrvWake", e.name, &type), e.data);
        EXPECT_EQ(type, e.type);
    }
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Gone", &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFile, ExportThenImportRestoresEveryByte) {
    // The importer is used to make the key and its empty subkey in one step; the values are then
    // set through the API so that forms a quoted string or a dword cannot express are stored too.
    ASSERT_TRUE(importRegText("REGEDIT4\n[HKLM\\Software\\OrvWake\\Sub]\n"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
    const std::string longData(300, '\x7f');
    // Several rows have no plain form in the file: a string without a terminator, a REG_DWORD of a
    // single byte and binary data of no bytes. "Text" is 10 bytes, eight characters and two NULs,
    // since the length takes in the literal's own NUL after the written one. Each must come back
    // with the same length and type.
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } values[] = {
        {"ShowIcon", REG_SZ, "0"}, // written by the tray's Close: no terminator
        {"Text", REG_SZ, std::string("a \"b\" \\c\0", 10)},
        {"Lines", REG_SZ, std::string("x\ny\0", 4)},
        {"Dword", REG_DWORD, std::string("\1\2\3\4", 4)},
        {"ShortDword", REG_DWORD, "\1"},
        {"Long", REG_BINARY, longData},
        {"Empty", REG_BINARY, ""},
        {"Multi", REG_MULTI_SZ, std::string("ab\0\0", 4)},
    };
    for (const auto& v : values)
        ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type,
                                 reinterpret_cast<const BYTE*>(v.data.data()),
                                 static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS);
    RegCloseKey(key);

    KeyName name;
    ASSERT_TRUE(orv::reg::parseKeyName("HKLM\\Software\\OrvWake", name));
    std::string text;
    ASSERT_TRUE(exportRegText(name, text));
    // Quotes would add a terminator on import, so the one-byte string has to be written as hex to
    // stay one byte.
    EXPECT_NE(text.find("\"ShowIcon\"=hex(1):30\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\OrvWake\\Sub]"), std::string::npos);

    // The tree is removed first, so what is read afterwards can only have come from the exported
    // text.
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\OrvWake"), ERROR_SUCCESS);
    const auto result = importRegText(text);
    ASSERT_TRUE(result) << result.line << ": " << result.message;
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        DWORD type = 0;
        EXPECT_EQ(value("Software\\OrvWake", v.name, &type), v.data);
        EXPECT_EQ(type, v.type);
    }
    EXPECT_EQ(value("Software\\OrvWake\\Sub", "x"), "<none>");
}

TEST_F(RegFile, MalformedTextIsRefusedWithItsLineAndChangesNothing) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"", 1},
        {"REGEDIT5\n[HKLM\\A]\n", 1},
        {"REGEDIT4\n\"x\"=\"1\"\n", 2},                                // value outside a key
        {"REGEDIT4\n[HKLM\\A\n", 2},                                   // no closing bracket
        {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", 2},                          // unknown root
        {"REGEDIT4\n[-HKLM]\n", 2},                                    // a root cannot go
        {"REGEDIT4\n[HKLM\\" + std::string(256, 'k') + "]\n", 2},      // a name too long
        {std::string("REGEDIT4\n[HKLM\\A\0B]\n", 20), 2},              // NUL in a key name
        {std::string("REGEDIT4\n[HKLM\\A]\n\"x\0y\"=\"1\"\n", 28), 3}, // and in a value name
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=dword:123456789\n", 3},           // nine digits
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=dword:\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=hex:1,02\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=hex:01,02,\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=hex(zz):01\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=\"open\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=\"a\" junk\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"\"1\"\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=text\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"ok\"=\"1\"\n\n\"bad\"=hex:01,\\\n  0g\n", 5},
        {"REGEDIT4\n[HKLM\\A]\nstray\n", 3},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters, so the row with a 256-letter name does not flood the failure
        // message.
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto result = importRegText(c.text);
        EXPECT_EQ(result.status, ERROR_BAD_FORMAT);
        EXPECT_EQ(result.line, c.line) << result.message;
        EXPECT_FALSE(result.message.empty());
        // Checked after each row, also those whose key line was in order and only a later value
        // was bad: a refusal must not leave the key behind.
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "A", &key), ERROR_FILE_NOT_FOUND)
            << "a refused file changed the registry";
    }
}

// --- The command-line tool ------------------------------------------------------------------

struct ToolRun {
    int exitCode;
    std::string out;
};

// The arguments are parsed by the shell, so a backslash must be doubled on the command line or
// stand inside single quotes, and a redirection in them works as usual. Error output is merged in,
// which lets a test look for messages and results in the same string.
ToolRun orvreg(const std::string& arguments) {
    const std::string command = std::string(ORV_BIN_DIR) + "/orvreg " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    // Reads until the tool closes its end; only then does pclose collect the exit status.
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(RegFile, ToolAddsQueriesDeletesExportsAndImports) {
    const std::string file = (root.path() / "saved.reg").string();
    // The export stands before the deletes and the import after them, so the query that finds
    // Count again proves the file was read back. Unquoted paths have four backslashes in the
    // source, halved once by the compiler and once by the shell. 4294967296 is 2 to the 32nd, one
    // too many for a REG_DWORD. An empty output matches anything, so those steps check the exit
    // code alone.
    const struct {
        std::string arguments;
        int exitCode;
        std::string output; // a part the output must hold
    } steps[] = {
        {"add 'HKLM\\Software\\OrvWake' /v ShowIcon /d 1 /f", 0, ""},
        {"add HKLM\\\\Software\\\\OrvWake /v Count /t REG_DWORD /d 0x2A", 0, ""},
        {"add HKLM\\\\Software\\\\OrvWake /v Bin /t REG_BINARY /d 00ff10", 0, ""},
        {"add HKLM\\\\Software\\\\OrvWake /v Ids /t REG_MULTI_SZ /d 'PCI\\VEN_ORVT\\0b'", 0, ""},
        {"query HKLM\\\\Software\\\\OrvWake", 0, "    Count    REG_DWORD    0x2a\n"},
        {"query HKLM\\\\Software\\\\OrvWake /v ShowIcon", 0, "    ShowIcon    REG_SZ    1\n"},
        {"query HKLM\\\\Software\\\\OrvWake /v Ids", 0, "REG_MULTI_SZ    PCI\\VEN_ORVT\\0b\n"},
        {"query HKLM\\\\Software\\\\OrvWake /v Bin", 0, "REG_BINARY    00FF10\n"},
        {"export HKLM\\\\Software " + file, 0, ""},
        {"delete HKLM\\\\Software\\\\OrvWake /v Count /f", 0, ""},
        {"query HKLM\\\\Software\\\\OrvWake /v Count", 1, "not found"},
        {"delete HKLM\\\\Software\\\\OrvWake /va", 0, ""},
        {"query HKLM\\\\Software\\\\OrvWake /v ShowIcon", 1, "not found"},
        {"import " + file, 0, ""},
        {"query HKLM\\\\Software\\\\OrvWake /v Count", 0, "0x2a"},
        {"delete HKLM\\\\Software /f", 0, ""},
        {"query HKLM\\\\Software", 1, "not found"},
        {"add HKLM\\\\Software\\\\X /v D /t REG_DWORD /d 4294967296", 1, "REG_DWORD"},
        {"add HKLM\\\\Software\\\\X /v B /t REG_BINARY /d 0g", 1, "hex"},
        {"add HKLM\\\\Software\\\\X /v T /t REG_TEXT /d 1", 1, "unknown type"},
        {"add NOWHERE\\\\X /v A /d 1", 1, "invalid key name"},
        {"query", 1, "usage"},
        {"import " + file + ".missing", 1, "cannot read"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.arguments);
        const ToolRun run = orvreg(step.arguments);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.out;
        EXPECT_NE(run.out.find(step.output), std::string::npos) << run.out;
    }
}

// A pass phrase never on a command line: "/d -" takes the line on standard
// input (a prompt without echo on a terminal); no input is an error.
TEST_F(RegFile, ToolTakesDataFromStandardInput) {
    const std::string phrase = (root.path() / "phrase.txt").string();
    // The stream is a temporary and closes at the end of this statement, so the line is on disk
    // when the shell opens the file for the tool.
    std::ofstream(phrase) << "my pass phrase\n";
    ToolRun run = orvreg("add 'HKCU\\Software\\OrvWake' /v PrivateKeyPassPhrase /d - /f < " + phrase);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    run = orvreg("query 'HKCU\\Software\\OrvWake' /v PrivateKeyPassPhrase");
    EXPECT_NE(run.out.find("REG_SZ    my pass phrase\n"), std::string::npos) << run.out;
    // /dev/null ends at once. The tool must report this as an error instead of storing an empty
    // phrase.
    run = orvreg("add 'HKCU\\Software\\OrvWake' /v Other /d - /f < /dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("no data on standard input"), std::string::npos) << run.out;
}

TEST_F(RegFile, ToolNamesTheBadLineOfAnImport) {
    const std::string file = (root.path() / "bad.reg").string();
    std::ofstream(file) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"x\"=dword:zz\n";
    const ToolRun run = orvreg("import " + file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("bad.reg:4: bad dword value"), std::string::npos) << run.out;
}

// --- Names that must round-trip ---------------------------------------------------------------

// Every key below a key and every value, as lines that compare whole: path,
// value name, type and data in hex.
std::vector<std::string> dump(HKEY root, const char* path) {
    std::vector<std::string> lines;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {"<no key>"};
    // The path is relative to the starting key, which itself appears as "[]". Both callbacks pass
    // a status back, so a failure while listing values also ends in the check at the bottom.
    const LONG status = orv::reg::forEachKeyBelow(key, [&](HKEY at, const std::string& below) {
        lines.push_back("[" + below + "]");
        return orv::reg::forEachValue(
            at, [&](const std::string& name, DWORD type, const std::vector<BYTE>& data) {
                // The type is written as its number, and the hex digits go through a buffer that
                // holds two of them and a NUL. The bytes are unsigned, so 0xff stays two digits.
                std::string line = "  \"" + name + "\" " + std::to_string(type) + ":";
                char hex[4];
                for (BYTE b : data) {
                    std::snprintf(hex, sizeof hex, "%02x", b);
                    line += hex;
                }
                lines.push_back(line);
                return ERROR_SUCCESS;
            });
    });
    RegCloseKey(key);
    // Leaves a trace of an incomplete walk; two dumps cut off at the same place would otherwise
    // look the same as two complete ones.
    if (status != ERROR_SUCCESS)
        lines.push_back("<error " + std::to_string(status) + ">");
    return lines;
}

// The length comes from the view, so data may hold NULs or lack a terminator; the caller decides
// by what it passes. The name, in contrast, ends at its first NUL because it travels as a C
// string.
LONG setValue(HKEY key, const std::string& name, DWORD type, std::string_view data) {
    return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// A key name (no backslash: that separates keys) and a value name.
struct SpecialName {
    const char* name;
    std::string key;
    std::string value;
};

// Each row uses characters that mean something in the format. "a]" gives a section line ending in
// "]]", which must be cut at the last bracket and not the first. "\\\"\\\\" is the four characters
// backslash, quote, backslash, backslash, which come back only if escaping and unescaping mirror
// each other. A value named "@" has to stay apart from the unnamed value, written as a bare @. A
// key's leading minus must not be taken for the mark of a deletion.
const SpecialName kSpecialNames[] = {
    {"CloseBracketInside", "a]b", "v]w"},
    {"CloseBracketAtTheEnd", "a]", "v]"},
    {"OnlyBrackets", "]]", "[]"},
    {"OpenBracketFirst", "[x", "[x"},
    {"QuotesInside", "say \"hi\"", "say \"hi\""},
    {"QuoteAlone", "\"", "\""},
    {"BackslashesInValueName", "plain", "C:\\dir\\"},
    {"EscapeLookalikes", "k\"", "\\\"\\\\"},
    {"LeadingMinus", "-minus", "-minus"},
    {"CommentLookalike", ";not a comment", ";not a comment"},
    {"EqualsAndAt", "a=b", "@"},
    {"OuterSpaces", " padded ", " padded "},
    {"Tab", "a\tb", "a\tb"},
    {"Utf8", "\u00dcn\u00efcode", "v\u00e4rde"},
    {"Percent", "%SystemRoot%", "%1"},
};

class RoundTrip : public RegFile, public testing::WithParamInterface<SpecialName> {};

TEST_P(RoundTrip, ExportThenImportIntoAFreshRootGivesTheSameKeysAndValues) {
    const SpecialName& c = GetParam();
    HKEY key = nullptr;
    // The special name is used twice, as parent and as child, so it stands both in the middle of a
    // section line and at its end, next to the closing bracket.
    const std::string path = "Software\\RoundTrip\\" + c.key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (path + "\\" + c.key).c_str(), &key),
              ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, c.value, REG_SZ, std::string_view("text\0", 5)), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, c.value, REG_DWORD, std::string_view("\1\0\0\0", 4)), ERROR_SUCCESS);
    // The unnamed value holds the key's name as data and without a terminator, so the same
    // characters also pass through the data part of a line.
    ASSERT_EQ(setValue(key, "", REG_SZ, c.key), ERROR_SUCCESS);
    RegCloseKey(key);
    // An ordinary key beside the odd one shows whether a misread name spoils a neighbouring
    // section.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\RoundTrip\\plain sibling", &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Taken before the export and while the first root is in use; it is the only record of the
    // tree once the fresh root takes over.
    const std::vector<std::string> before = dump(HKEY_LOCAL_MACHINE, "Software\\RoundTrip");

    KeyName name;
    ASSERT_TRUE(orv::reg::parseKeyName("HKLM\\Software\\RoundTrip", name));
    std::string text;
    const auto exported = exportRegText(name, text);
    ASSERT_TRUE(exported) << exported.message;

    // Made after the export, since from here on the registry calls see an empty registry. The
    // import therefore cannot lean on keys that were already there.
    orv::test::TempRoot fresh;
    const auto imported = importRegText(text);
    ASSERT_TRUE(imported) << imported.line << ": " << imported.message << "\n" << text;
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Software\\RoundTrip"), before) << text;
    HKEY back = nullptr;
    // Opening the key by its full path checks the name itself, not only the text of the dump.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, (path + "\\" + c.key).c_str(), &back), ERROR_SUCCESS);
    RegCloseKey(back);
}

INSTANTIATE_TEST_SUITE_P(RegFile, RoundTrip, testing::ValuesIn(kSpecialNames),
                         [](const auto& info) { return std::string(info.param.name); });

// No line of the format carries a line break: such a name fails the export,
// with the name spelled out, rather than coming back as another key.
TEST_F(RegFile, NamesWithLineBreaksAreRefusedByName) {
    // The expected messages show the break as a backslash and a letter, so the message itself
    // stays on one line.
    const struct {
        const char* name;
        std::string key;
        std::string value;
        std::string says;
    } cases[] = {
        {"LineFeedInKey", "a\nb", "v", "the key \"HKEY_LOCAL_MACHINE\\Software\\Breaks\\a\\nb\""},
        {"CarriageReturnInKey", "a\rb", "v",
         "the key \"HKEY_LOCAL_MACHINE\\Software\\Breaks\\a\\rb\""},
        {"LineFeedInValueName", "k", "x\ny", "the value \"x\\ny\""},
        {"CarriageReturnAtValueNameEnd", "k", "x\r", "the value \"x\\r\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is ignored because the first case has nothing to delete. Without this step
        // the key of the case before would still be exported and the message might name it.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Breaks"); // the case before's
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, ("Software\\Breaks\\" + c.key).c_str(), &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(setValue(key, c.value, REG_SZ, "1"), ERROR_SUCCESS);
        RegCloseKey(key);
        KeyName name;
        ASSERT_TRUE(orv::reg::parseKeyName("HKLM\\Software\\Breaks", name));
        // Starts with some text, so the check for an empty string at the end proves that a failed
        // export clears what the caller passed in.
        std::string text = "left over";
        const auto result = exportRegText(name, text);
        EXPECT_EQ(result.status, ERROR_BADKEY);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("line break"), std::string::npos) << result.message;
        EXPECT_EQ(text, "");
    }
}

// --- Both hives in one file -----------------------------------------------------------------

// What makes the user's hive fail, after the machine hive's part is in.
enum class UserHiveFault { None, DamagedFile, DirectoryWritableByAll, NameTooLong };
// A name for the test and the fault to cause; None is the control row, which shows that the same
// file does import when nothing is wrong.
struct TwoHiveCase {
    const char* name;
    UserHiveFault fault;
};

const TwoHiveCase kTwoHiveCases[] = {
    {"BothCommit", UserHiveFault::None},
    {"DamagedUserHive", UserHiveFault::DamagedFile},
    {"RefusedUserDirectory", UserHiveFault::DirectoryWritableByAll},
    {"UserKeyNameTooLong", UserHiveFault::NameTooLong},
};

class TwoHives : public RegFile, public testing::WithParamInterface<TwoHiveCase> {};

// One file changes both hives, with the user's section after the machine's. If the user's part
// fails, the changes already prepared for the machine must not be seen either.
TEST_P(TwoHives, ImportIsAllOrNothing) {
    const TwoHiveCase& c = GetParam();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Both", &key), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, "Kept", REG_SZ, std::string_view("before\0", 7)), ERROR_SUCCESS);
    RegCloseKey(key);
    // Includes the value "Kept" with its old text, so the final comparison notices a changed value
    // as well as an added key.
    const std::vector<std::string> machineBefore = dump(HKEY_LOCAL_MACHINE, "Software");

    const std::filesystem::path userHive = orv::reg::hiveFilePath(HKEY_CURRENT_USER);
    std::string userKey = "Software\\Both";
    // The fault is put in place after the machine key is stored and just before the import, so it
    // is the import that meets it. The first two faults act on the user's hive file or its
    // directory; the last is in the text of the import.
    switch (c.fault) {
    case UserHiveFault::None:
        break;
    case UserHiveFault::DamagedFile:
        std::ofstream(userHive, std::ios::binary) << std::string(4096, 'x');
        break;
    case UserHiveFault::DirectoryWritableByAll:
        ASSERT_EQ(::chmod(userHive.parent_path().c_str(), 0777), 0);
        break;
    case UserHiveFault::NameTooLong:
        // One character more than a key name may have.
        userKey += "\\" + std::string(REG_MAX_KEY_NAME + 1, 'u');
        break;
    }
    // The text goes from machine to user and back to machine, so neither hive's changes form one
    // block. The final section deletes a key that does not exist, and the control row shows that
    // this is no error.
    const auto result = importRegText("REGEDIT4\n\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Both]\n"
                                      "\"Kept\"=\"after\"\n"
                                      "\"New\"=dword:00000001\n\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Both\\Child]\n\n"
                                      "[HKEY_CURRENT_USER\\" +
                                      userKey +
                                      "]\n"
                                      "\"Mine\"=\"1\"\n\n"
                                      "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\n");
    if (c.fault == UserHiveFault::None) {
        ASSERT_TRUE(result) << result.message;
        // The old seven bytes are replaced by six, "after" and its terminator.
        EXPECT_EQ(value("Software\\Both", "Kept"), std::string("after", 6));
        EXPECT_EQ(value("Software\\Both", "New"), std::string("\1\0\0\0", 4));
        HKEY user = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Both", &user), ERROR_SUCCESS);
        RegCloseKey(user);
        return;
    }
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.message.empty());
    // This fault also has to be explained: the status alone would not tell the user that the
    // directory's permissions are the cause.
    if (c.fault == UserHiveFault::DirectoryWritableByAll) {
        EXPECT_EQ(result.status, ERROR_ACCESS_DENIED);
        EXPECT_NE(result.message.find("every user may write to it"), std::string::npos)
            << result.message;
    }
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "Software"), machineBefore)
        << "the machine hive changed although the user's hive failed";
}

INSTANTIATE_TEST_SUITE_P(RegFile, TwoHives, testing::ValuesIn(kTwoHiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Depth ----------------------------------------------------------------------------------

// Runs the body on a thread whose stack is small, so that a walk that goes
// down the stack once per level would overflow it long before the bottom.
template <typename Body> void onSmallStack(Body body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Half a megabyte for the 5000 levels of the test below is about 104 bytes a level, little for
    // a function's frame with its saved registers and locals.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create needs;
    // the body itself travels through the argument.
    auto run = [](void* argument) -> void* {
        (*static_cast<Body*>(argument))();
        return nullptr;
    };
    // ASSERT leaves only this function, which is why it has to return void; the caller goes on
    // after a failure here.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    // The thread works on a body that lives in this call's frame, so the join must come before the
    // return.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(RegFile, KeyFiveThousandLevelsDeepExportsOnASmallStack) {
    // The path grows by two characters a level, to 13 + 10000 = 10013. Key names are one letter
    // long, so it is the depth and not the length of a name that is tested.
    constexpr int kDepth = 5000;
    std::string path = "Software\\Deep";
    for (int level = 0; level < kDepth; ++level)
        path += "\\k";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, "Bottom", REG_DWORD, std::string_view("\5\0\0\0", 4)), ERROR_SUCCESS);
    RegCloseKey(key);

    KeyName name;
    ASSERT_TRUE(orv::reg::parseKeyName("HKLM\\Software\\Deep", name));
    std::string text;
    orv::reg::RegFileResult result;
    // Only the export runs on the small stack; making the keys happens on the test's own. The
    // result is written through a reference and read after the join, so no lock is needed.
    onSmallStack([&] { result = exportRegText(name, text); });
    ASSERT_TRUE(result) << result.message;
    // The deepest key comes last in the file, because parents are written before their children,
    // and an empty line closes its section.
    const std::string bottom = "\n[HKEY_LOCAL_MACHINE\\" + path + "]\n\"Bottom\"=dword:00000005\n";
    EXPECT_TRUE(text.ends_with(bottom + "\n")) << text.substr(text.size() - 200);
    std::size_t sections = 0;
    // Counts the section lines. The header comes first, so each section follows a line feed, and
    // the step past each match keeps the search moving. The total is the starting key and its 5000
    // levels, 5001, so keys without values have their sections too.
    for (std::size_t at = 0; (at = text.find("\n[", at)) != std::string::npos; ++at)
        ++sections;
    EXPECT_EQ(sections, std::size_t(kDepth + 1));
}

// --- The tool and refused directories -------------------------------------------------------

TEST_F(RegFile, ToolSaysWhyItRefusesAMachineRootAndFails) {
    // This directory under the test's root holds the machine hive. Opening it to all users makes
    // the tool refuse even a query, since anyone could have changed what it would read.
    const std::filesystem::path machine = root.path() / "machine";
    ASSERT_EQ(::chmod(machine.c_str(), 0777), 0);
    const ToolRun run = orvreg("query HKLM\\\\Software");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("access is denied: refusing the machine root " + machine.string() +
                           ": every user may write to it"),
              std::string::npos)
        << run.out;
    ASSERT_EQ(::chmod(machine.c_str(), 0755), 0);
}

TEST_F(RegFile, ToolRefusesToExportANameWithALineBreak) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Breaks\\two\nlines", &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string file = (root.path() / "breaks.reg").string();
    // The export starts two levels above the bad key, so the name is found during the walk and not
    // in the argument. The message has to give the full path.
    const ToolRun run = orvreg("export HKLM\\\\Software " + file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("orvreg: cannot export the key "
                           "\"HKEY_LOCAL_MACHINE\\Software\\Breaks\\two\\nlines\": its name holds "
                           "a line break"),
              std::string::npos)
        << run.out;
    // A refused export must not leave a file behind, not even an empty one that might be taken for
    // a good export.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RegFile, ToolExportsTheUsersHiveForTheUserAlone) {
    ASSERT_EQ(orvreg("add HKCU\\\\Software\\\\OrvWake /v PassPhrase /d maple").exitCode, 0);
    const std::filesystem::path file = root.path() / "user.reg";
    EXPECT_EQ(orvreg("export HKCU\\\\Software " + file.string()).exitCode, 0);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask 077 picks the permissions of the group and of others. Mode 0600 gives 0; 0644 would
    // give 044 and fail.
    EXPECT_EQ(info.st_mode & 077, 0u);

    // A file of the user's own that others could read becomes private.
    const std::filesystem::path open = root.path() / "open.reg";
    std::ofstream(open) << "old";
    // Set explicitly, so the file is readable by others whatever the umask, and the export has
    // something to tighten.
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    EXPECT_EQ(orvreg("export HKCU\\\\Software " + open.string()).exitCode, 0);
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    // The file the user names is the one written, through a link too.
    const std::filesystem::path link = root.path() / "link.reg";
    // The link's target does not exist yet. Finding it afterwards shows that the export wrote
    // through the link and did not put a file in the link's place.
    std::filesystem::create_symlink(root.path() / "elsewhere.reg", link);
    EXPECT_EQ(orvreg("export HKCU\\\\Software " + link.string()).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "elsewhere.reg"));
    // Standard output is a pipe here and not a file. "/a" picks the single-byte form, so the
    // header can be found as plain text; the other form would be UTF-16.
    const ToolRun toStdout = orvreg("export HKCU\\\\Software /dev/stdout /a");
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.out;
    EXPECT_NE(toStdout.out.find("REGEDIT4"), std::string::npos);

    // Someone else's file never receives the user's settings.
    if (::geteuid() == 0) {
        const std::filesystem::path foreign = root.path() / "foreign.reg";
        std::ofstream(foreign) << "theirs";
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        const ToolRun refused = orvreg("export HKCU\\\\Software " + foreign.string());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.out.find("only into a file of the user's own"), std::string::npos)
            << refused.out;
        // A refusal that came after the file had been emptied would still have destroyed it, so
        // the old content is read back as well.
        std::ifstream in(foreign);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "theirs");
    }
}

} // namespace
