#include "cfgutil/profiles/refused_change.h"

#include "platform/win32/registry.h"

#include <pwd.h>
#include <unistd.h>

namespace {

// The user's login name, for the command an administrator would type.
std::string userName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return "<user>";
}

// The command an administrator types to make this user a member.
std::string howToGrant() {
    return std::string("An administrator can give you the right with\n\n    sudo usermod -aG ") +
           kSettingsGroup + " " + userName() + "\n\nwhich takes effect at your next login.";
}

} // namespace

std::string RefusedChangeText(std::string_view what) {
    const std::string why = orv::reg::lastHiveError();
    std::string text = "Your change to " + std::string(what) + " was not saved: ";
    text += why.empty() ? std::string("the registry refused it (access is denied)") : why;
    text += ".\n\nThe wireless settings and profiles of this computer are changed by the "
            "members of the group \"";
    text += kSettingsGroup;
    text += "\"; other users may not change them. " + howToGrant();
    return text;
}

std::string WithheldSettingsText() {
    return std::string("The wireless settings, the link's state and the profiles of this "
                       "computer are read by the members of the group \"") +
           kSettingsGroup + "\" alone, so they are not shown to you. " + howToGrant();
}
