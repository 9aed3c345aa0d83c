#include "platform/regfile.h"

#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

using orv::reg::exportRegText;
using orv::reg::importRegText;
using orv::reg::KeyName;

class RegFile : public testing::Test {
protected:
    orv::test::TempRoot root;

    static std::string value(const char* path, const char* name, DWORD* type = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS)
            return "<no key>";
        char buffer[512];
        DWORD size = sizeof buffer;
        const LONG status =
            RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(buffer, size) : "<none>";
    }
};

TEST_F(RegFile, ImportsEveryKindOfValue) {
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
    ASSERT_TRUE(importRegText("REGEDIT4\n[HKLM\\Software\\OrvWake\\Sub]\n"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
    const std::string longData(300, '\x7f');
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
    EXPECT_NE(text.find("\"ShowIcon\"=hex(1):30\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\OrvWake\\Sub]"), std::string::npos);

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
        const char* text;
        int line;
    } cases[] = {
        {"", 1},
        {"REGEDIT5\n[HKLM\\A]\n", 1},
        {"REGEDIT4\n\"x\"=\"1\"\n", 2},                      // value outside a key
        {"REGEDIT4\n[HKLM\\A\n", 2},                         // no closing bracket
        {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", 2},                // unknown root
        {"REGEDIT4\n[HKLM]\n", 2},                           // a root alone
        {"REGEDIT4\n[HKLM\\A]\n\"x\"=dword:123456789\n", 3}, // nine digits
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
        SCOPED_TRACE(c.text);
        const auto result = importRegText(c.text);
        EXPECT_EQ(result.status, ERROR_BAD_FORMAT);
        EXPECT_EQ(result.line, c.line) << result.message;
        EXPECT_FALSE(result.message.empty());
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

ToolRun orvreg(const std::string& arguments) {
    const std::string command = std::string(ORV_BIN_DIR) + "/orvreg " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(RegFile, ToolAddsQueriesDeletesExportsAndImports) {
    const std::string file = (root.path() / "saved.reg").string();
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

TEST_F(RegFile, ToolNamesTheBadLineOfAnImport) {
    const std::string file = (root.path() / "bad.reg").string();
    std::ofstream(file) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"x\"=dword:zz\n";
    const ToolRun run = orvreg("import " + file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("bad.reg:4: bad dword value"), std::string::npos) << run.out;
}

} // namespace
