// The program the install layout tests copy into a build tree or an installed
// tree of their own and run there, to see where it looks for the suite's parts:
//   where OUT       writes four lines to OUT: 1 or 0 for a build tree, the
//                   library folder, the helper folder, the default machine root
//   load NAME OUT   loads the module NAME as the suite loads its satellites
//                   and writes the file it came from (or "failed: why") to OUT
// It looks at the machine root's default only: it never creates one.
#include "platform/foundation/install_layout.h"
#include "platform/win32/modules.h"

#include <fstream>
#include <string>

namespace {

constexpr int kUsage = 64;

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "where" && argc == 3) {
        std::ofstream out(argv[2]);
        out << (orv::runsFromBuildTree() ? 1 : 0) << '\n'
            << orv::suiteLibraryDirectory().string() << '\n'
            << orv::suiteHelperDirectory().string() << '\n'
            << orv::defaultMachineRoot().string() << '\n';
        return out ? 0 : 1;
    }
    if (mode == "load" && argc == 4) {
        HMODULE module = LoadLibraryA(argv[2]);
        std::ofstream out(argv[3]);
        if (module)
            out << orv::modulePath(module).string() << '\n';
        else
            out << "failed: " << orv::lastModuleError() << '\n';
        return out ? 0 : 1;
    }
    return kUsage;
}
