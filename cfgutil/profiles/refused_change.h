// What a user is told when the registry refuses a change of the machine's
// wireless settings or profiles (most often: the user may only read them).
// The utility and the applet show it in a message box, and then show what is
// stored, so that nothing looks saved that was not.
#pragma once

#include "platform/foundation/suite_keys.h"

#include <string>
#include <string_view>

// "Your change to <what> was not saved: <why>." followed by who may change
// the settings and how an administrator grants the right. `why` is the
// registry's own reason for the last refusal on this thread, when it gave one.
std::string RefusedChangeText(std::string_view what);

// What a user outside the members' group is told where the adapter's
// settings, state and profiles would be shown: they are the members' to read,
// and how an administrator grants the right.
std::string WithheldSettingsText();

// What a page shows for a setting or state this user may not read.
inline constexpr const char* kUnknownText = "Unknown";

// Who may change the machine's settings and profiles: members of this group.
inline constexpr const char* kSettingsGroup = orv::suite::kMemberGroup;
