// Registry files of any content through the reader, in either form and any
// encoding (broken quotes, brackets inside names, stray continuations, NULs,
// huge hex, UTF-16 with lone surrogates or cut short, escapes). Whatever it
// reads, the registry takes, and the result survives round trips: exported as
// "Version 5.00" UTF-16, imported into an empty root and exported again, each
// hive's file is the same, and the export needs no warning (what was read is
// UTF-8); exported as REGEDIT4, the file reads again, and when the export had
// nothing to change it gives back the same file too.
#include "tests/fuzz/registry_fuzz_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using orv::reg::RegFileForm;

constexpr const char* kHives[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};

// Each hive as a file of the form, or false when the export refuses a name it
// cannot carry (a line break in a name), as it must rather than write another
// key. `warned` tells whether the export had to change any text.
bool exportAll(RegFileForm form, std::vector<std::string>& files, bool& warned) {
    files.clear();
    warned = false;
    for (const char* root : kHives) {
        orv::reg::KeyName name;
        if (!orv::reg::parseKeyName(root, name))
            __builtin_trap();
        std::string file;
        const orv::reg::RegFileResult exported = orv::reg::exportRegFile(name, form, file);
        if (exported.status == ERROR_BADKEY)
            return false;
        if (!exported)
            __builtin_trap();
        warned = warned || !exported.warnings.empty();
        files.push_back(file);
    }
    return true;
}

void emptyBothHives() {
    orv::fuzz::emptyHive(HKEY_LOCAL_MACHINE);
    orv::fuzz::emptyHive(HKEY_CURRENT_USER);
}

// Imports each file into the emptied root `name`; every one must read.
void importAll(const std::string& name, const std::vector<std::string>& files) {
    orv::fuzz::useRoot(name);
    emptyBothHives();
    for (const std::string& file : files)
        if (!orv::reg::importRegText(file))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::makeScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<orv::reg::RegOperation> operations;
    const orv::reg::RegFileResult parsed = orv::reg::parseRegText(text, operations);
    if (!parsed) {
        if (parsed.status != ERROR_BAD_FORMAT || parsed.line < 1 || parsed.message.empty() ||
            !operations.empty())
            __builtin_trap();
        return 0;
    }
    for (const orv::reg::RegOperation& op : operations) {
        if (op.line < 1 || !op.key.root || op.name.size() > REG_MAX_VALUE_NAME ||
            op.data.size() > REG_MAX_VALUE_DATA)
            __builtin_trap();
    }

    orv::fuzz::useRoot("first");
    emptyBothHives();
    if (!orv::reg::importRegText(text))
        __builtin_trap(); // read as good, then refused by the registry

    std::vector<std::string> unicode;
    bool warned = false;
    if (!exportAll(RegFileForm::Version5, unicode, warned))
        return 0;
    if (warned)
        __builtin_trap(); // the reader stored text that is not UTF-8
    std::vector<std::string> ansi;
    if (!exportAll(RegFileForm::Regedit4, ansi, warned))
        __builtin_trap();

    importAll("second", unicode);
    std::vector<std::string> again;
    bool warnedAgain = false;
    if (!exportAll(RegFileForm::Version5, again, warnedAgain) || again != unicode)
        __builtin_trap();

    importAll("third", ansi);
    if (!exportAll(RegFileForm::Regedit4, again, warnedAgain) || (!warned && again != ansi))
        __builtin_trap();
    return 0;
}
