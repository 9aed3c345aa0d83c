// orvdev: installs and removes the machine's network devices (virtual Orventa
// adapters bound to a Linux interface, and others for discovery tests), plugs
// and unplugs, enables and disables them, registers the services, sets the
// Windows version, loads the networks in range and makes the suite's
// installation settings. Every change raises the device-change notification.
#include "tools/device_install.h"

#include "platform/win32/registry.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orv::devinstall;

namespace {

// Printed on standard error after a usage mistake and on standard output for help. The text is
// written by hand, so a change to the commands in main, or to the options that install, service
// and settings accept, has to be repeated here.
const char* const kUsage =
    "usage: orvdev COMMAND [ARGUMENTS]\n"
    "\n"
    "Devices (NAME is the name given at install, or the driver key number such as 0000):\n"
    "  install NAME INTERFACE [--hardware-id ID]... [--lower-range TEXT]\n"
    "          [--description TEXT] [--disabled] [--unplugged]\n"
    "                      installs a device bound to the Linux interface INTERFACE;\n"
    "                      without --hardware-id an Orventa 802.11b adapter, with its\n"
    "                      settings and a running link model\n"
    "  remove NAME         removes the device\n"
    "  enable NAME, disable NAME\n"
    "  plug NAME, unplug NAME\n"
    "  list                shows the network devices\n"
    "\n"
    "Machine:\n"
    "  services            registers the services Lanvox and WZCSVC\n"
    "  service NAME [--start boot|system|auto|demand|disabled]\n"
    "                      registers one of them\n"
    "  winver VERSION      sets the Windows version: 95, 98, me, nt4, 2000 or xp\n"
    "  scenario FILE       loads the networks in range from a .reg file\n"
    "  scenario --empty    an empty sky\n"
    "  settings [--utility PATH]\n"
    "                      makes OrvWCfg and AdvCfgPath (the configuration utility,\n"
    "                      by default QZwAdvCfg beside orvdev) and ShowIcon = \"1\"\n"
    "\n"
    "The machine root is $ORV_ROOT; by default /var/lib/orvwake for an installed\n"
    "orvdev, ~/.local/state/orvwake for one run from the build tree.\n";

// The status is returned, not passed to exit, so callers can report and leave in one statement:
// return fail(...). 1 means that the work failed; usageError's 2 means that the command line was
// wrong.
int fail(const std::string& message) {
    std::cerr << "orvdev: " << message << "\n";
    return 1;
}

int usageError(const std::string& message) {
    std::cerr << "orvdev: " << message << "\n" << kUsage;
    return 2;
}

// Success is silent: the message is printed only when the result tests false.
int finish(const Result& result) {
    return result ? 0 : fail(result.message);
}

// Follows the link to the running binary, so neither the working directory nor the way orvdev was
// called matters: for /opt/orv/orvdev the result is /opt/orv/FILE. The error_code overload does
// not throw; if the link cannot be read, the bare file name is returned.
std::string besideThisProgram(const std::string& file) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? file : (self.parent_path() / file).string();
}

// Options and the two names may come in any order. The whole line is read and checked before the
// library is called, so a usage error leaves the machine unchanged.
int install(const std::vector<std::string>& args) {
    InstallRequest request;
    std::vector<std::string> positional;
    std::vector<std::string> hardwareIds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the following argument whatever it looks like, even one starting with "--", and
        // moves the loop's own index past it. At the end of the line it returns false and leaves
        // the target alone.
        auto next = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        std::string value;
        if (arg == "--hardware-id") {
            if (!next(value))
                return usageError("--hardware-id needs an id");
            // Repeated options add up in the order given. They are gathered apart from the request
            // so that its default ids stay in place when none is named.
            hardwareIds.push_back(value);
        } else if (arg == "--lower-range") {
            if (!next(request.lowerRange))
                return usageError("--lower-range needs a value");
        } else if (arg == "--description") {
            if (!next(request.description))
                return usageError("--description needs a text");
        } else if (arg == "--disabled") {
            request.disabled = true;
        } else if (arg == "--unplugged") {
            request.unplugged = true;
        } else if (arg.starts_with("--")) {
            // Only two dashes mark an option: "-x" would be taken as a name.
            return usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return usageError("install takes a NAME and an INTERFACE");
    request.name = positional[0];
    request.interfaceName = positional[1];
    // Ids from the command line replace the default list as a whole; they are not appended to it.
    if (!hardwareIds.empty()) {
        request.hardwareIds = hardwareIds;
        // A description still equal to that of a fresh request is taken as not given, since the
        // default text belongs to the default adapter. With --hardware-id, the name test0 then
        // gives "Network device test0".
        if (request.description == InstallRequest{}.description)
            request.description = "Network device " + request.name;
    }
    orv::vadapter::DeviceEntry installed;
    // The qualified name means the library's install, not this function. The entry it fills in is
    // read only after success.
    const Result result = orv::devinstall::install(request, &installed);
    if (!result)
        return fail(result.message);
    std::cout << "Installed " << request.name << " as " << installed.driver << " on "
              << request.interfaceName << "\n";
    return 0;
}

// One line per device with six columns separated by tabs. "-" stands for an empty name or
// interface so that a column never looks missing. Of several hardware ids only the first is shown,
// and with no devices nothing is printed.
int list() {
    for (const auto& device : orv::vadapter::listNetDevices()) {
        std::cout << (device.name.empty() ? "-" : device.name) << "\t" << device.driver << "\t"
                  << (device.interfaceName.empty() ? "-" : device.interfaceName) << "\t"
                  << (device.present ? "plugged" : "unplugged") << "\t"
                  << (device.disabled ? "disabled" : "enabled") << "\t"
                  << (device.hardwareIds.empty() ? "" : device.hardwareIds.front()) << "\n";
    }
    return 0;
}

int service(const std::vector<std::string>& args) {
    static const std::map<std::string, StartType> kStarts{{"boot", StartType::Boot},
                                                          {"system", StartType::System},
                                                          {"auto", StartType::Automatic},
                                                          {"demand", StartType::Demand},
                                                          {"disabled", StartType::Disabled}};
    // The order is fixed: NAME alone, or NAME --start TYPE. "--start auto" without a name has two
    // arguments and is refused.
    if (args.size() != 1 && !(args.size() == 3 && args[1] == "--start"))
        return usageError("service takes a NAME and optionally --start TYPE");
    // Stays empty without --start, which registerService can tell apart from each of the five
    // named types.
    std::optional<StartType> start;
    if (args.size() == 3) {
        const auto found = kStarts.find(args[2]);
        if (found == kStarts.end())
            return usageError("unknown start type " + args[2]);
        start = found->second;
    }
    return finish(registerService(args[0], start));
}

// Shared by the commands that take a single argument. The action is a plain function pointer, so
// the lambdas passed from main cannot capture anything; they exist to fix the second argument,
// such as true for enable and false for disable.
int one(const std::vector<std::string>& args, const char* command,
        Result (*action)(const std::string&)) {
    if (args.size() != 1)
        return usageError(std::string(command) + " takes one NAME");
    return finish(action(args[0]));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usageError("no command");
    const std::string command = argv[1];
    // Needs the argc check above: with a command and nothing else, argv + 2 equals argv + argc and
    // the list is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Answered before the registry is looked at, so help works even when the machine root does
    // not.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    // An unusable machine root is said as such, not taken for an empty one.
    static const std::set<std::string> kCommands{"install", "remove", "enable",   "disable",
                                                 "plug",    "unplug", "list",     "services",
                                                 "service", "winver", "scenario", "settings"};
    // A name outside the set skips the check and ends as an unknown command. A new command needs
    // an entry here as well as its branch below, or it would run without the check.
    if (kCommands.contains(command)) {
        if (const std::string problem = orv::reg::hiveProblem(HKEY_LOCAL_MACHINE); !problem.empty())
            return fail("cannot use the machine root: " + problem);
        // The user's hive is tested for this command alone, so trouble there does not stop the
        // others.
        if (command == "settings") {
            if (const std::string problem = orv::reg::hiveProblem(HKEY_CURRENT_USER);
                !problem.empty())
                return fail("cannot use the user's registry: " + problem);
        }
    }
    if (command == "install")
        return install(args);
    if (command == "remove")
        return one(args, "remove", [](const std::string& n) { return remove(n); });
    if (command == "enable")
        return one(args, "enable", [](const std::string& n) { return setEnabled(n, true); });
    if (command == "disable")
        return one(args, "disable", [](const std::string& n) { return setEnabled(n, false); });
    if (command == "plug")
        return one(args, "plug", [](const std::string& n) { return setPlugged(n, true); });
    if (command == "unplug")
        return one(args, "unplug", [](const std::string& n) { return setPlugged(n, false); });
    if (command == "list")
        return args.empty() ? list() : usageError("list takes no arguments");
    if (command == "services") {
        if (!args.empty())
            return usageError("services takes no arguments");
        // Stops at the first failure. Services registered before it are not taken back here.
        for (const std::string& name : knownServices()) {
            if (const Result result = registerService(name); !result)
                return fail(result.message);
        }
        return 0;
    }
    if (command == "service")
        return service(args);
    if (command == "winver")
        return one(args, "winver", [](const std::string& v) { return setWindowsVersion(v); });
    if (command == "scenario") {
        if (args.size() != 1)
            return usageError("scenario takes a FILE or --empty");
        // The literal word wins over a file of that name, which can still be given as ./--empty.
        return finish(args[0] == "--empty" ? clearScenario() : loadScenarioFile(args[0]));
    }
    if (command == "settings") {
        // Either no arguments or exactly the option with its path, so args[1] exists whenever the
        // list is not empty.
        if (!args.empty() && !(args.size() == 2 && args[0] == "--utility"))
            return usageError("settings takes only --utility PATH");
        return finish(makeSuiteSettings(args.empty() ? besideThisProgram("QZwAdvCfg") : args[1]));
    }
    // Each name in kCommands has returned by now, so only an unknown one gets here.
    return usageError("unknown command " + command);
}
