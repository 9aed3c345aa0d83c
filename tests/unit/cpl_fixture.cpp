// Applet modules for the control-panel host's tests, one per behaviour,
// chosen at build time:
//   ORV_FIXTURE_RECORDER   two applets named through CPL_NEWINQUIRE; every
//                          message is appended to $ORV_CPL_FIXTURE_LOG
//   ORV_FIXTURE_REFUSES    CPL_INIT answers 0
//   ORV_FIXTURE_CRASHES    CPL_INIT ends the process with SIGSEGV
//   ORV_FIXTURE_NO_ENTRY   exports no CPlApplet at all
#include "applet/cpl.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef ORV_FIXTURE_NO_ENTRY

namespace {

void record(UINT msg, LPARAM first) {
    const char* log = std::getenv("ORV_CPL_FIXTURE_LOG");
    if (!log)
        return;
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%u %ld\n", msg, static_cast<long>(first));
        std::fclose(file);
    }
}

} // namespace

extern "C" LONG CPlApplet(HWND, UINT msg, LPARAM first, LPARAM second) {
    record(msg, first);
    switch (msg) {
    case CPL_INIT:
#if defined(ORV_FIXTURE_REFUSES)
        return 0;
#elif defined(ORV_FIXTURE_CRASHES)
        std::raise(SIGSEGV);
        return 1;
#else
        return 1;
#endif
    case CPL_GETCOUNT:
        return 2;
    case CPL_INQUIRE: {
        auto* info = reinterpret_cast<CPLINFO*>(second);
        info->idIcon = CPL_DYNAMIC_RES;
        info->idName = CPL_DYNAMIC_RES;
        info->idInfo = CPL_DYNAMIC_RES;
        info->lData = 100 + first;
        return 0;
    }
    case CPL_NEWINQUIRE: {
        auto* info = reinterpret_cast<NEWCPLINFOA*>(second);
        info->dwSize = sizeof *info;
        info->lData = 200 + first;
        std::snprintf(info->szName, sizeof info->szName, "Recorder %s", first ? "Two" : "One");
        std::snprintf(info->szInfo, sizeof info->szInfo, "Writes down message %ld",
                      static_cast<long>(first));
        return 0;
    }
    default:
        return 0;
    }
}

#else

extern "C" __attribute__((visibility("default"))) int NotAnApplet() {
    return 0;
}

#endif
