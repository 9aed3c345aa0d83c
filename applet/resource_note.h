// Resources a control-panel host reads from a loaded applet module.
//
// A host names an applet by the icon and string numbers that CPL_INQUIRE
// gives and loads them from the applet's module, as Windows loads them from
// the module's resource section. An applet module exports nothing but
// CPlApplet, so its strings and icons travel in an ELF note of the module's
// image (a PT_NOTE segment, mapped with the module): owner "Orventa", type
// kResourceNoteType, and as descriptor the resource directory below, made at
// build time from the applet's own resource table.
//
// Resource directory, little-endian, back to back:
//   u32 format (1)
//   u16 number of strings, then for each: u32 id, u16 length, the UTF-8 bytes
//   u16 number of icons, then for each: u32 id, u16 number of pictures, and
//       for each picture: u32 length, the file bytes (PNG)
//
// No GUI toolkit here; the host makes pictures of the bytes.
#pragma once

#include "platform/win32/resources.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* kResourceNoteOwner = "Orventa";
// The bytes "CRSR" in the note: control-panel resources.
inline constexpr std::uint32_t kResourceNoteType = 0x52535243;
inline constexpr std::uint32_t kResourceDirectoryFormat = 1;

struct ModuleResources {
    std::map<UINT, std::string> strings;
    std::map<UINT, std::vector<std::vector<std::uint8_t>>> icons; // pictures, as stored
};

// The directory of a table's strings and icons (dialogs, menus and bitmaps
// stay out: a host never asks for them). Empty when a string or a picture is
// too long for its length field.
std::vector<std::uint8_t> EncodeResourceDirectory(const orv::res::ResourceTable& table);
// Nothing when the bytes are not a whole directory of format 1.
std::optional<ModuleResources> DecodeResourceDirectory(std::span<const std::uint8_t> bytes);

// The whole note (header, owner, directory, padding to four bytes).
std::vector<std::uint8_t> EncodeResourceNote(std::span<const std::uint8_t> directory);

// The directory of the resource note of the loaded module that holds
// `addressInModule` (for example its CPlApplet); nothing when that module
// has no such note or the address lies in no loaded module.
std::optional<std::vector<std::uint8_t>> FindResourceNote(const void* addressInModule);

// The directory from a module's note segment bytes (every note in them is
// walked; `alignment` is the segment's, 4 or 8).
std::optional<std::vector<std::uint8_t>>
ResourceDirectoryFromNotes(std::span<const std::uint8_t> notes, std::size_t alignment);
