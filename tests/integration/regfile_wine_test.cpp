// The registry file through Wine's regedit, an independent reader and writer
// of the format: exported by orvreg, imported by `wine regedit /S`, exported
// again by `wine regedit /E` and imported by orvreg, the tree is unchanged; and
// Wine's "Version 5.00" file is byte for byte the one orvreg wrote. Wine runs in
// a prefix of the test's own. Without Wine the test skips and says why, except
// in CI, where the scripts install it.
#include "platform/win32/reg_key.h"
#include "platform/win32/regfile.h"
#include "tests/support/desktop_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ShellRun {
    int exitCode;
    std::string out;
};

ShellRun shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool wineInstalled() {
    return shell("command -v wine >/dev/null && command -v wineserver >/dev/null").exitCode == 0;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex(const std::vector<BYTE>& bytes) {
    std::string out;
    char buffer[4];
    for (BYTE b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

std::vector<std::string> dump(const char* path) {
    std::vector<std::string> lines;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return {"<no key>"};
    const orv::RegKey key(opened);
    const LONG status =
        orv::reg::forEachKeyBelow(key.get(), [&](HKEY at, const std::string& below) {
            lines.push_back("[" + below + "]");
            return orv::reg::forEachValue(
                at, [&](const std::string& name, DWORD type, const std::vector<BYTE>& data) {
                    lines.push_back("  \"" + name + "\" " + orv::reg::valueTypeName(type) + " " +
                                    hex(data));
                    return ERROR_SUCCESS;
                });
        });
    if (status != ERROR_SUCCESS)
        lines.push_back("<error " + std::to_string(status) + ">");
    return lines;
}

std::vector<BYTE> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Values of every type, named in the order Wine keeps them (it sorts names
// without regard to case), so that its export lists them as orvreg's does.
// Left out: what Wine does not keep as stored, a REG_SZ without its
// terminator or with a NUL inside (it writes the text up to the first NUL,
// terminated), and a REG_DWORD of other than four bytes (it writes four).
void makeTree() {
    const orv::RegKey top = orv::RegKey::create(HKEY_LOCAL_MACHINE, "Software\\WineTrip");
    ASSERT_TRUE(top);
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    } values[] = {
        {"", REG_SZ, bytes(std::string_view("default\0", 8))},
        {"Backslashes", REG_SZ, bytes(std::string_view("C:\\dir\\\0", 8))},
        {"Big", REG_DWORD_BIG_ENDIAN, {1, 2, 3, 4}},
        {"Breaks", REG_SZ, bytes(std::string_view("a\r\nb\nc\rd\0", 9))},
        {"Dword", REG_DWORD, {0x2a, 0, 0, 0}},
        {"Empty", REG_SZ, {0}},
        {"EmptyBinary", REG_BINARY, {}},
        {"Expand", REG_EXPAND_SZ, bytes(std::string_view("%SystemRoot%\\caf\u00e9\0", 20))},
        {"Link", REG_LINK, {0x61, 0}},
        {"Multi", REG_MULTI_SZ, bytes(std::string_view("\u65e5\0two\0\0", 9))},
        {"None", REG_NONE, {1, 2}},
        {"Quotes", REG_SZ, bytes(std::string_view("say \"hi\"\0", 9))},
        {"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Resource", REG_RESOURCE_LIST, {9}},
        {"Unicode", REG_SZ, bytes(std::string("\u00e9\u20ac\u65e5\U0001F600") + '\0')},
        {"Unknown", 0x1234, {0xff}},
        {"V\u00e4rde", REG_SZ, bytes(std::string_view("x\0", 2))},
    };
    for (const auto& v : values)
        ASSERT_EQ(top.setValue(v.name, v.type, v.data), ERROR_SUCCESS) << v.name;
    // Binaries of every length across a line's wrap, under names of different lengths.
    const orv::RegKey wraps = orv::RegKey::create(top.get(), "Wraps");
    for (std::size_t nameLength = 1; nameLength <= 12; ++nameLength) {
        const std::string name = std::string(nameLength, 'n');
        std::vector<BYTE> data;
        for (std::size_t i = 0; i < 60 + nameLength * 7; ++i)
            data.push_back(static_cast<BYTE>(i * 37));
        ASSERT_EQ(wraps.setValue(name, REG_BINARY, data), ERROR_SUCCESS);
    }
    ASSERT_TRUE(orv::RegKey::create(top.get(), "Wraps\\Empty"));
    ASSERT_TRUE(orv::RegKey::create(top.get(), "z\u00fc"));
}

class RegFileThroughWine : public testing::Test {
protected:
    void SetUp() override {
        if (!wineInstalled())
            return orv::test::skipOrFail("Wine is not installed (Debian's wine, which "
                                         "scripts/packages.txt names): the round trip through "
                                         "its regedit needs it");
        // A prefix, home and temporary folder (where the Wine server keeps its
        // socket) of the test's own: nothing of the user's Wine is touched, and
        // nothing is left behind.
        std::filesystem::create_directories(root.path() / "wine-tmp");
        wine = "HOME='" + (root.path() / "wine-home").string() + "' TMPDIR='" +
               (root.path() / "wine-tmp").string() + "' WINEPREFIX='" +
               (root.path() / "wine").string() +
               "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= LC_ALL=en_US.UTF-8 ";
    }

    void TearDown() override {
        if (!wine.empty())
            shell(wine + "wineserver -k"); // this prefix's server alone
    }

    // orvreg's file through Wine and back: imported by Wine, exported by it.
    std::string throughWine(const std::filesystem::path& file) {
        const std::filesystem::path back = root.path() / "from-wine.reg";
        std::filesystem::remove(back);
        shell(wine + "wine reg delete 'HKLM\\Software\\WineTrip' /f >/dev/null");
        const ShellRun in = shell(wine + "wine regedit /S '" + file.string() + "'");
        EXPECT_EQ(in.exitCode, 0) << in.out;
        const ShellRun out = shell(wine + "wine regedit /E '" + back.string() +
                                   "' 'HKEY_LOCAL_MACHINE\\Software\\WineTrip'");
        EXPECT_EQ(out.exitCode, 0) << out.out;
        shell(wine + "wineserver -w");
        return readFile(back);
    }

    orv::test::TempRoot root;
    std::string wine;
};

TEST_F(RegFileThroughWine, ExportImportedByWineAndExportedByItLeavesTheTreeUnchanged) {
    makeTree();
    const std::vector<std::string> before = dump("Software\\WineTrip");

    for (const char* option : {"", " /a"}) {
        const bool ansi = *option != '\0';
        SCOPED_TRACE(ansi ? "REGEDIT4 (/a)" : "Version 5.00");
        const std::filesystem::path file = root.path() / (ansi ? "ours4.reg" : "ours5.reg");
        const ShellRun exported =
            shell(std::string(ORV_BIN_DIR) + "/orvreg export 'HKLM\\Software\\WineTrip' '" +
                  file.string() + "'" + option);
        ASSERT_EQ(exported.exitCode, 0) << exported.out;
        const std::string fromWine = throughWine(file);
        ASSERT_FALSE(fromWine.empty());
        if (!ansi) { // Wine writes 5.00 files only; both are kept to compare
            const std::filesystem::path kept =
                std::filesystem::path(ORV_BIN_DIR).parent_path() / "test-artefacts";
            std::filesystem::create_directories(kept);
            std::ofstream(kept / "regfile-wine-trip-wine.reg", std::ios::binary) << fromWine;
            std::filesystem::copy_file(file, kept / "regfile-wine-trip-orvreg.reg",
                                       std::filesystem::copy_options::overwrite_existing);
            EXPECT_TRUE(fromWine == readFile(file))
                << "Wine's file differs from orvreg's: compare the two in " << kept;
        }

        const std::filesystem::path back = root.path() / "from-wine.reg";
        ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\WineTrip"), ERROR_SUCCESS);
        const ShellRun imported =
            shell(std::string(ORV_BIN_DIR) + "/orvreg import '" + back.string() + "'");
        ASSERT_EQ(imported.exitCode, 0) << imported.out;
        if (!ansi) {
            EXPECT_EQ(dump("Software\\WineTrip"), before);
            continue;
        }
        // Through REGEDIT4 the characters Windows-1252 lacks came back as "?",
        // as orvreg's warning said; everything else is as it was.
        EXPECT_NE(exported.out.find("warning: the value \"Unicode\""), std::string::npos)
            << exported.out;
        EXPECT_NE(exported.out.find("warning: the value \"Multi\""), std::string::npos)
            << exported.out;
        std::vector<std::string> expected = before;
        for (std::string& line : expected) {
            if (line.starts_with("  \"Unicode\" "))
                line = "  \"Unicode\" REG_SZ c3a9e282ac3f3f00";
            if (line.starts_with("  \"Multi\" "))
                line = "  \"Multi\" REG_MULTI_SZ 3f0074776f0000";
        }
        EXPECT_EQ(dump("Software\\WineTrip"), expected);
    }
}

} // namespace
