// What the protocol core's fuzz targets add to the core library they link:
// the user interface every supplicant context reaches (it answers the
// credentials dialog at once, as if the user did), and a machine root of
// their own, so that the registry the core reads (the pass phrase, the trusted
// certificate directory) is an empty one and no user's state is touched.
// Linked as an object file, so that this setup runs in every target.
#include "platform/foundation/machine_root.h"
#include "supplicant/eap_user_interface.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct CoreFuzzSetup {
    CoreFuzzSetup() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orv-core-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        orv::setMachineRoot(dir / "machine");
        orv::setUserStateDir(dir / "user");
        set_eap_user_interface(&orv::fuzz::instantUi());
    }
    ~CoreFuzzSetup() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
};

const CoreFuzzSetup g_setup;

} // namespace
