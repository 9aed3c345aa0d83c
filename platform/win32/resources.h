// Numbered resources: strings, dialog templates, menus, icons and bitmaps of a
// deliverable, kept as constant tables compiled into it. A satellite resource
// library exports the same kind of table through OrvResourceTable(); once it is
// made the resource source, every lookup goes to it and nothing falls back to
// the program's own table, as with a resource-only DLL on Windows.
#pragma once

#include "platform/win32/win_types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::res {

// File bytes embedded by orv_embed_file, which defines the size apart from the bytes.
struct EmbeddedFile {
    const unsigned char* data;
    const std::size_t* size;

    std::span<const unsigned char> bytes() const {
        if (!data || !size)
            return {};
        return {data, *size};
    }
};

struct StringEntry {
    UINT id;
    const char* text; // UTF-8
};

// One control of a dialog, in the order of a resource script's CONTROL line.
// As in a compiled template, an item without WS_VISIBLE starts hidden and an
// EDIT has a frame only with WS_BORDER or WS_EX_CLIENTEDGE.
struct DialogItem {
    const char* text;
    int id;
    const char* windowClass; // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SysListView32", ...
    DWORD style;
    short x, y, cx, cy; // dialog units
    DWORD exStyle = 0;
};

struct DialogTemplate {
    UINT id;
    short x, y, cx, cy; // dialog units; cx and cy are the client area's
    DWORD style;
    const char* caption;
    WORD pointSize;       // with DS_SETFONT
    const char* fontName; // with DS_SETFONT
    std::span<const DialogItem> items;
    DWORD exStyle = 0;
};

// A popup (MF_POPUP) carries its own items; a separator (MF_SEPARATOR) has no text.
struct MenuItem {
    const char* text;
    UINT id;
    UINT flags; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_DEFAULT
    std::span<const MenuItem> popup = {};
};

struct MenuResource {
    UINT id;
    std::span<const MenuItem> items;
};

// One picture at each size it is drawn at (PNG, BMP or ICO bytes).
struct IconResource {
    UINT id;
    std::span<const EmbeddedFile> images;
};

struct BitmapResource {
    const char* name;
    EmbeddedFile image; // BMP bytes
};

// Raised whenever the layout of these records changes, so that a satellite
// built against another layout is refused rather than misread.
constexpr unsigned kTableLayout = 1;

struct ResourceTable {
    unsigned layout; // kTableLayout
    std::span<const StringEntry> strings;
    std::span<const DialogTemplate> dialogs;
    std::span<const MenuResource> menus;
    std::span<const IconResource> icons;
    std::span<const BitmapResource> bitmaps;
};

constexpr const char* kTableExportName = "OrvResourceTable";
using TableExport = const ResourceTable* (*)();

// Lookups in one table; null when it has no such resource.
constexpr const StringEntry* findString(const ResourceTable& table, UINT id) {
    for (const auto& entry : table.strings)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

constexpr const DialogTemplate* findDialog(const ResourceTable& table, UINT id) {
    for (const auto& dialog : table.dialogs)
        if (dialog.id == id)
            return &dialog;
    return nullptr;
}

constexpr const MenuResource* findMenu(const ResourceTable& table, UINT id) {
    for (const auto& menu : table.menus)
        if (menu.id == id)
            return &menu;
    return nullptr;
}

constexpr const IconResource* findIcon(const ResourceTable& table, UINT id) {
    for (const auto& icon : table.icons)
        if (icon.id == id)
            return &icon;
    return nullptr;
}

constexpr const BitmapResource* findBitmap(const ResourceTable& table, std::string_view name) {
    for (const auto& bitmap : table.bitmaps)
        if (bitmap.name && name == bitmap.name)
            return &bitmap;
    return nullptr;
}

// The program's own table, set once at start-up; used while no satellite is the source.
void setProgramTable(const ResourceTable* table);
const ResourceTable* programTable();

// The table of a module (null: the program's own); null when the module
// exports no table or one of another layout.
const ResourceTable* tableOf(HINSTANCE module);

// The table that lookups use now: the satellite's when one is set, else the program's.
const ResourceTable* currentTable();

// Lookups in the current table.
const DialogTemplate* findDialog(UINT id);
const MenuResource* findMenu(UINT id);
const IconResource* findIcon(UINT id);
const BitmapResource* findBitmap(std::string_view name);
std::optional<std::string> loadString(UINT id);

// Why the last failed call on this thread failed, in words.
std::string lastResourceError();

} // namespace orv::res

// What a satellite resource library defines and exports.
extern "C" const orv::res::ResourceTable* OrvResourceTable();

// Makes a module's table the only resource source (null: the program's own
// again). The module stays loaded while it is the source, even if its loader
// frees it. A module without a table changes nothing and returns FALSE.
BOOL AfxSetResourceHandle(HINSTANCE module);
// The module set as source, or null while the program's own table is used.
HINSTANCE AfxGetResourceHandle();

namespace orv::res {

// A program's language library, loaded by the name the program gives it
// ("LinkMonLang.dll", "CfgUtilLang.dll") and made the only resource source
// while the object holds it; when the library is missing or carries no table,
// the program's own resources stay the source.
class LanguageLibrary {
public:
    LanguageLibrary() = default;
    ~LanguageLibrary() { release(); }
    LanguageLibrary(const LanguageLibrary&) = delete;
    LanguageLibrary& operator=(const LanguageLibrary&) = delete;

    // True when the library loaded and became the source.
    bool load(const char* fileName);
    // The program's own resources again; the library is freed.
    void release();
    HMODULE handle() const { return m_module; }

private:
    HMODULE m_module = nullptr;
};

} // namespace orv::res

// Copies string `id` of a module (null: the program's own table) into buf with
// a terminator, cut to bufChars - 1 bytes without splitting a character;
// returns the bytes copied, 0 when there is no such string (buf then empty).
int LoadStringA(HINSTANCE module, UINT id, LPSTR buf, int bufChars);
