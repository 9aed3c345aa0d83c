// REGEDIT4 text of any content (broken quotes, brackets inside names, stray
// continuations, NULs, huge hex) through the reader. Whatever it reads, the
// registry takes, and the result survives a round trip: exported, imported
// into an empty root and exported again, the text is the same.
#include "tests/fuzz/registry_fuzz_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Both hives as one text, or false when the export refuses a name it cannot
// carry (a line break), as it must rather than write another key.
bool exportAll(std::string& text) {
    text.clear();
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
        orv::reg::KeyName name;
        if (!orv::reg::parseKeyName(root, name))
            __builtin_trap();
        std::string part;
        const orv::reg::RegFileResult exported = orv::reg::exportRegText(name, part);
        if (exported.status == ERROR_BADKEY)
            return false;
        if (!exported)
            __builtin_trap();
        text += text.empty() ? part : part.substr(part.find('\n') + 1);
    }
    return true;
}

void emptyBothHives() {
    orv::fuzz::emptyHive(HKEY_LOCAL_MACHINE);
    orv::fuzz::emptyHive(HKEY_CURRENT_USER);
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
    std::string exported;
    if (!exportAll(exported))
        return 0;

    orv::fuzz::useRoot("second");
    emptyBothHives();
    const orv::reg::RegFileResult again = orv::reg::importRegText(exported);
    if (!again)
        __builtin_trap();
    std::string reexported;
    if (!exportAll(reexported) || reexported != exported)
        __builtin_trap();
    return 0;
}
