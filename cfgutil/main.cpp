// QZwAdvCfg, the configuration utility: one skinned window whose face buttons
// switch between the networks and profiles, advanced settings, status,
// statistics and about pages. Without an adapter it ends at once.
#include "cfgutil/app.h"
#include "cfgutil/cfgutil_resources.h"

#include "platform/win32/registry.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // Without a usable machine root there is no adapter to show: say why.
    if (const std::string problem = orv::reg::hiveProblem(HKEY_LOCAL_MACHINE); !problem.empty()) {
        std::fprintf(stderr, "QZwAdvCfg: cannot use the machine root: %s\n", problem.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    orv::res::setProgramTable(&CfgUtilResources());
    CAdvCfgApp app;
    if (!app.InitInstance())
        return 1;
    application.exec();
    return app.ExitInstance();
}
