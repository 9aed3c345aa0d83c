#include "platform/win32/modules.h"

#include "platform/foundation/install_layout.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace orv {
namespace {

thread_local std::string t_lastError;

// Handles this layer has handed out, with their reference counts, so that a
// stale or foreign handle fails cleanly instead of reaching the dynamic loader.
std::mutex g_modulesMutex;
std::map<void*, int> g_modules;

void fail(std::string why) {
    t_lastError = std::move(why);
}

std::string loaderError() {
    const char* text = dlerror();
    return text ? text : "unknown dynamic loader error";
}

HMODULE openModule(const std::string& file, int extraFlags = 0) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
    if (!handle) {
        fail("cannot load \"" + file + "\": " + loaderError());
        return nullptr;
    }
    std::lock_guard lock(g_modulesMutex);
    ++g_modules[handle];
    return static_cast<HMODULE>(handle);
}

bool isLoaded(HMODULE module) {
    std::lock_guard lock(g_modulesMutex);
    return g_modules.count(module) != 0;
}

} // namespace

std::string lastModuleError() {
    return t_lastError;
}

std::filesystem::path programDirectory() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

std::filesystem::path modulePath(HMODULE module) {
    if (!module || !isLoaded(module))
        return {};
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

HMODULE addModuleReference(HMODULE module) {
    const auto path = modulePath(module);
    if (path.empty()) {
        fail("not a loaded module");
        return nullptr;
    }
    return openModule(path.string(), RTLD_NOLOAD);
}

} // namespace orv

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        orv::fail("no module name given");
        return nullptr;
    }
    const std::string name(fileName);
    if (name.find('/') == std::string::npos) {
        // Beside the program, then in the suite's own library folder, where
        // an installed suite keeps its applet and satellite libraries.
        const auto dir = orv::programDirectory();
        for (const auto& folder : {dir, orv::suiteLibraryDirectoryOf(dir)}) {
            std::error_code ec;
            if (!folder.empty() && std::filesystem::is_regular_file(folder / name, ec))
                return orv::openModule((folder / name).string());
        }
    }
    // A bare name goes to the loader's own search (LD_LIBRARY_PATH, cache, system dirs).
    return orv::openModule(name);
}

BOOL FreeLibrary(HMODULE module) {
    {
        std::lock_guard lock(orv::g_modulesMutex);
        const auto it = orv::g_modules.find(module);
        if (!module || it == orv::g_modules.end()) {
            orv::fail("not a loaded module");
            return FALSE;
        }
        if (--it->second == 0)
            orv::g_modules.erase(it);
    }
    if (dlclose(module) != 0) {
        orv::fail("cannot unload module: " + orv::loaderError());
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !orv::isLoaded(module)) {
        orv::fail("not a loaded module");
        return nullptr;
    }
    // Small values are export ordinals on Windows; our modules export by name only.
    if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000 || !*procName) {
        orv::fail("no export name given");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, procName);
    if (!symbol) {
        orv::fail(std::string("no export \"") + procName + "\" in " +
                  orv::modulePath(module).string());
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}
