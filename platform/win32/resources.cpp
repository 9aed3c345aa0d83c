/*
 * Answers string, dialog, menu, icon and bitmap lookups from one current table, chosen under a
 * mutex that the setters also take. AfxSetResourceHandle checks a module's exported table, takes
 * its own reference on the module and then swaps module and table together; LanguageLibrary drives
 * it from a file name. The lock covers only the choice of table, and the search runs after it is
 * let go. Found records point into the module's own data, so they hold only while that module
 * stays loaded.
 */
#include "platform/win32/resources.h"

#include "platform/win32/modules.h"

#include <cstring>
#include <mutex>

namespace orv::res {
namespace {

thread_local std::string t_lastError;

// The source is set on the GUI thread at start-up and read from any thread.
std::mutex g_mutex;
const ResourceTable* g_programTable = nullptr;
HMODULE g_sourceModule = nullptr; // our own reference on the satellite
const ResourceTable* g_sourceTable = nullptr;

// Failure leaves its reason in t_lastError; success does not clear an older one.
const ResourceTable* exportedTable(HMODULE module) {
    const auto entry = reinterpret_cast<TableExport>(GetProcAddress(module, kTableExportName));
    if (!entry) {
        t_lastError = lastModuleError();
        return nullptr;
    }
    const ResourceTable* table = entry();
    // The layout number is compared before any other field is read, since their positions depend
    // on it.
    if (!table || table->layout != kTableLayout) {
        t_lastError = modulePath(module).string() + " exports a resource table of another layout";
        return nullptr;
    }
    return table;
}

// A string of UTF-8 cut to at most `room` bytes, ending on a character boundary.
std::size_t cutLength(const char* text, std::size_t length, std::size_t room) {
    if (length <= room)
        return length;
    // Steps back while the first byte left out is a UTF-8 continuation byte. For the bytes 61 C3
    // A9 and room 2, text[2] is A9, so cut drops to 1, where C3 starts a character, and only 61 is
    // kept.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

void setProgramTable(const ResourceTable* table) {
    std::lock_guard lock(g_mutex);
    g_programTable = table;
}

const ResourceTable* programTable() {
    std::lock_guard lock(g_mutex);
    return g_programTable;
}

const ResourceTable* tableOf(HINSTANCE module) {
    if (!module)
        return programTable();
    return exportedTable(module);
}

const ResourceTable* currentTable() {
    std::lock_guard lock(g_mutex);
    // The module decides, not the table, so an id missing from the satellite is not sought in the
    // program's table.
    return g_sourceModule ? g_sourceTable : g_programTable;
}

const DialogTemplate* findDialog(UINT id) {
    const ResourceTable* table = currentTable();
    return table ? findDialog(*table, id) : nullptr;
}

const MenuResource* findMenu(UINT id) {
    const ResourceTable* table = currentTable();
    return table ? findMenu(*table, id) : nullptr;
}

const IconResource* findIcon(UINT id) {
    const ResourceTable* table = currentTable();
    return table ? findIcon(*table, id) : nullptr;
}

const BitmapResource* findBitmap(std::string_view name) {
    const ResourceTable* table = currentTable();
    return table ? findBitmap(*table, name) : nullptr;
}

std::optional<std::string> loadString(UINT id) {
    const ResourceTable* table = currentTable();
    const StringEntry* entry = table ? findString(*table, id) : nullptr;
    if (!entry || !entry->text)
        return std::nullopt;
    return std::string(entry->text);
}

std::string lastResourceError() {
    return t_lastError;
}

} // namespace orv::res

BOOL AfxSetResourceHandle(HINSTANCE module) {
    using namespace orv::res;
    HMODULE held = nullptr;
    const ResourceTable* table = nullptr;
    if (module) {
        table = exportedTable(module);
        if (!table)
            return FALSE;
        // Taken before the swap, so a failure here leaves the old source in place.
        held = orv::addModuleReference(module);
        if (!held) {
            t_lastError = orv::lastModuleError();
            return FALSE;
        }
    }
    HMODULE released = nullptr;
    {
        std::lock_guard lock(g_mutex);
        released = g_sourceModule;
        g_sourceModule = held;
        g_sourceTable = table;
    }
    // Released only after the swap, outside the lock. Setting the same module again is fine, as
    // the new reference is already held.
    if (released)
        FreeLibrary(released);
    return TRUE;
}

HINSTANCE AfxGetResourceHandle() {
    std::lock_guard lock(orv::res::g_mutex);
    return orv::res::g_sourceModule;
}

namespace orv::res {

bool LanguageLibrary::load(const char* fileName) {
    release();
    m_module = LoadLibraryA(fileName);
    // On success two references exist, this object's and the source's; release() gives up both.
    if (m_module && !AfxSetResourceHandle(m_module)) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
    return m_module != nullptr;
}

void LanguageLibrary::release() {
    if (!m_module)
        return;
    AfxSetResourceHandle(nullptr);
    FreeLibrary(m_module);
    m_module = nullptr;
}

} // namespace orv::res

int LoadStringA(HINSTANCE module, UINT id, LPSTR buf, int bufChars) {
    if (!buf || bufChars <= 0)
        return 0;
    buf[0] = '\0';
    const orv::res::ResourceTable* table = orv::res::tableOf(module);
    const orv::res::StringEntry* entry = table ? orv::res::findString(*table, id) : nullptr;
    if (!entry || !entry->text)
        return 0;
    // One byte is kept for the terminator; with bufChars 1 the room is 0 and the result is an
    // empty string and 0.
    const std::size_t length = orv::res::cutLength(entry->text, std::strlen(entry->text),
                                                   static_cast<std::size_t>(bufChars) - 1);
    std::memcpy(buf, entry->text, length);
    buf[length] = '\0';
    return static_cast<int>(length);
}
