/*
 * Turns a resource table's strings and icon images into a flat byte directory, wraps that in an
 * ELF note, and gets it back from a module loaded in the process. On the writing side,
 * EncodeResourceNote takes the output of EncodeResourceDirectory. On the reading side,
 * FindResourceNote locates the module by an address inside it and returns the raw directory, which
 * DecodeResourceDirectory then parses. Dialogs are not carried. The directory encoder reports
 * failure as an empty vector, the readers as nullopt.
 */
#include "applet/resource_note.h"

#include "platform/foundation/byte_io.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Three 32-bit words, 3 * 4 = 12 bytes.
constexpr std::size_t kNoteHeaderSize = 12; // namesz, descsz, type

// Rounds n up to a multiple of alignment, which must not be zero: 13 with 4 gives 16, and 16 stays
// 16.
std::size_t padded(std::size_t n, std::size_t alignment) {
    return (n + alignment - 1) / alignment * alignment;
}

// Steps over n bytes; false when fewer remain.
bool skip(orv::ByteReader& reader, std::size_t n) {
    // Zero is handled apart because an empty result from bytes() is taken as failure here.
    return n == 0 || !reader.bytes(n).empty();
}

// Carries the address into the dl_iterate_phdr callback and the directory found back out.
struct ModuleSearch {
    std::uintptr_t address;
    std::optional<std::vector<std::uint8_t>> directory;
};

bool contains(const dl_phdr_info& info, std::uintptr_t address) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        // p_vaddr is relative to where the module was loaded; dlpi_addr adds that base.
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        // Comparing the distance from start, rather than start + p_memsz, can't overflow. The end
        // is exclusive.
        if (address >= start && address - start < segment.p_memsz)
            return true;
    }
    return false;
}

// Callback of dl_iterate_phdr: 0 goes on to the next module, nonzero ends the walk.
int visitModule(dl_phdr_info* info, std::size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    if (!contains(*info, search.address))
        return 0;
    // A module may have several note segments, so the search goes on until one yields the
    // directory.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && !search.directory; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* start =
            reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + segment.p_vaddr);
        // Only an alignment of 8 is taken as it stands; other values, 0 and 1 included, count as
        // 4.
        search.directory = ResourceDirectoryFromNotes(
            std::span<const std::uint8_t>(start, segment.p_memsz), segment.p_align == 8 ? 8 : 4);
    }
    // Returned even when the module has no such note, so another module's resources are never
    // taken instead.
    return 1; // the module is found: stop
}

} // namespace

// Layout: format word, string count, then id, length and text for each string; icon count, then id
// and picture count for each icon, with a size before each picture. Counts are checked before they
// are narrowed, since 65536 would otherwise be written as 0. Even an empty table gives 4 + 2 + 2 =
// 8 bytes, so an empty vector can only mean that something was too large.
std::vector<std::uint8_t> EncodeResourceDirectory(const orv::res::ResourceTable& table) {
    constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();
    if (table.strings.size() > kMaxCount || table.icons.size() > kMaxCount)
        return {};
    orv::ByteWriter out;
    out.u32(kResourceDirectoryFormat);
    out.u16(static_cast<std::uint16_t>(table.strings.size()));
    for (const orv::res::StringEntry& entry : table.strings) {
        // A null text is stored as an empty string, so its id is kept.
        const std::string_view text = entry.text ? entry.text : "";
        if (text.size() > kMaxCount)
            return {};
        out.u32(entry.id).u16(static_cast<std::uint16_t>(text.size())).text(text);
    }
    out.u16(static_cast<std::uint16_t>(table.icons.size()));
    for (const orv::res::IconResource& icon : table.icons) {
        if (icon.images.size() > kMaxCount)
            return {};
        out.u32(icon.id).u16(static_cast<std::uint16_t>(icon.images.size()));
        for (const orv::res::EmbeddedFile& image : icon.images) {
            const auto bytes = image.bytes();
            if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
                return {};
            out.u32(static_cast<std::uint32_t>(bytes.size())).bytes(bytes);
        }
    }
    return out.take();
}

// Reads the fields in the order EncodeResourceDirectory writes them; the two must change together,
// along with the format word.
std::optional<ModuleResources> DecodeResourceDirectory(std::span<const std::uint8_t> bytes) {
    orv::ByteReader in(bytes);
    if (in.u32() != kResourceDirectoryFormat)
        return std::nullopt;
    ModuleResources resources;
    const std::uint16_t strings = in.u16();
    // The count comes from the data, so a failed read also ends the loop.
    for (std::uint16_t i = 0; i < strings && !in.failed(); ++i) {
        const UINT id = in.u32();
        const auto text = in.bytes(in.u16());
        if (in.failed())
            return std::nullopt;
        // A repeated string id keeps the last text, while a repeated icon id below collects the
        // pictures of both entries.
        resources.strings[id].assign(text.begin(), text.end());
    }
    const std::uint16_t icons = in.u16();
    for (std::uint16_t i = 0; i < icons && !in.failed(); ++i) {
        const UINT id = in.u32();
        const std::uint16_t pictures = in.u16();
        auto& images = resources.icons[id];
        for (std::uint16_t k = 0; k < pictures && !in.failed(); ++k) {
            const auto image = in.bytes(in.u32());
            if (in.failed())
                return std::nullopt;
            images.emplace_back(image.begin(), image.end());
        }
    }
    if (!in.complete())
        return std::nullopt;
    return resources;
}

std::vector<std::uint8_t> EncodeResourceNote(std::span<const std::uint8_t> directory) {
    const std::string_view owner = kResourceNoteOwner;
    orv::ByteWriter out;
    // The name size counts the terminating zero but not the padding.
    out.u32(static_cast<std::uint32_t>(owner.size() + 1));
    out.u32(static_cast<std::uint32_t>(directory.size()));
    out.u32(kResourceNoteType);
    out.text(owner);
    // Starting at owner.size() writes at least the terminator: a 3-letter owner gets one zero, a
    // 4-letter one gets four.
    for (std::size_t n = owner.size(); n < padded(owner.size() + 1, 4); ++n)
        out.u8(0); // the terminator and the padding
    out.bytes(directory);
    // This padding is not in the size written above, so a reader gets back exactly the directory's
    // bytes.
    for (std::size_t n = directory.size(); n < padded(directory.size(), 4); ++n)
        out.u8(0);
    return out.take();
}

std::optional<std::vector<std::uint8_t>>
ResourceDirectoryFromNotes(std::span<const std::uint8_t> notes, std::size_t alignment) {
    const std::string_view owner = kResourceNoteOwner;
    orv::ByteReader in(notes);
    // The owner and the descriptor each start at a multiple of the segment's
    // alignment, counted from the segment's start (where every note begins).
    auto align = [&] {
        const std::size_t at = notes.size() - in.remaining();
        // Clamped to the segment's end: at offset 30 of 30 bytes, the target 32 becomes 30 and
        // nothing is skipped.
        return skip(in, std::min(padded(at, alignment), notes.size()) - at);
    };
    while (in.remaining() >= kNoteHeaderSize) {
        const std::uint32_t nameSize = in.u32();
        const std::uint32_t descSize = in.u32();
        const std::uint32_t type = in.u32();
        const auto name = in.bytes(nameSize);
        if (in.failed() || !align())
            return std::nullopt;
        const auto desc = in.bytes(descSize);
        // Tests failed() rather than emptiness, because a note may have an empty descriptor.
        if (in.failed())
            return std::nullopt;
        // The size is compared first, so memcmp and back() only touch a name long enough for them.
        const bool ours = type == kResourceNoteType && name.size() == owner.size() + 1 &&
                          std::memcmp(name.data(), owner.data(), owner.size()) == 0 &&
                          name.back() == 0;
        // Copied, so the result does not depend on the module staying loaded.
        if (ours)
            return std::vector<std::uint8_t>(desc.begin(), desc.end());
        align(); // the last note of a segment may go without its padding
    }
    return std::nullopt;
}

// Takes the address of something within the module's loaded segments, such as one of its functions
// or static objects. Gives nullopt when no module contains it or the one that does has no matching
// note.
std::optional<std::vector<std::uint8_t>> FindResourceNote(const void* addressInModule) {
    ModuleSearch search{reinterpret_cast<std::uintptr_t>(addressInModule), std::nullopt};
    dl_iterate_phdr(visitModule, &search);
    return search.directory;
}
