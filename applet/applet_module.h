// What lives as long as the applet module: its resources (its own table, or
// the language library "CplLang.dll" when that loads), the launch request,
// and the survey threads that may still run after their dialog has gone.
#pragma once

#include <functional>

namespace applet {

// The module's start, made once by the first CPlApplet call: the applet's own
// resource table, and "CplLang.dll" as the only source when it loads.
void StartModule();

// The launch request: set by "Windows Config" mode and by the dialog's
// Advanced button, and taken (cleared) by the one launch it asks for, so
// that a later Cancel in the same process starts nothing. Process-wide.
void RequestLaunch();
bool LaunchRequested();
bool TakeLaunchRequest();

// Runs `work` on a thread of its own that the module waits for before it
// ends (CPL_EXIT, unloading), so that no thread runs the module's code once
// the host has let it go.
void StartModuleThread(std::function<void()> work);
// Waits for every thread started so far.
void JoinModuleThreads();

} // namespace applet
