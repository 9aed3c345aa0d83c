// Shared objects loaded by the names the system gives them, in the manner of
// LoadLibraryA. An ELF file may carry any name, so "LinkMonLang.dll" stays as
// it is; a bare name is looked for next to the running program first, then in
// the suite's library folder (install_layout.h), then on the library path.
#pragma once

#include "platform/win32/win_types.h"

#include <filesystem>
#include <string>

// Callers cast it to the export's real type; void (*)() is the one function
// pointer type that such casts may start from without a warning.
using FARPROC = void (*)();

// A name without '/' is searched next to the program, then in the suite's
// library folder, then by the dynamic loader's own search; a name with '/' is
// opened as given. A file found in one of the suite's folders that cannot be
// loaded is a failure, as a bad image is on Windows. Null on failure (see orv::lastModuleError()).
HMODULE LoadLibraryA(LPCSTR fileName);
// Drops one reference; the module is unmapped with its last one.
BOOL FreeLibrary(HMODULE module);
// Null when the module does not export the name (or the handle is not a module).
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

namespace orv {

// Why the last failed module call on this thread failed, in words.
std::string lastModuleError();

// The file a loaded module came from; empty when the handle is not a loaded module.
std::filesystem::path modulePath(HMODULE module);

// Takes one more reference on a loaded module, released by FreeLibrary, so that
// a holder keeps the module mapped when the code that loaded it frees it.
// Returns the same handle, or null when it is not a loaded module.
HMODULE addModuleReference(HMODULE module);

// The directory of the running program; empty when it cannot be told.
std::filesystem::path programDirectory();

} // namespace orv
