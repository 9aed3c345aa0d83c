// QZwAdvCfg, the configuration utility: one skinned window whose face buttons
// switch between the networks and profiles, advanced settings, status,
// statistics and about pages. Without an adapter it ends at once.
#include "cfgutil/app.h"
#include "cfgutil/cfgutil_resources.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    orv::res::setProgramTable(&CfgUtilResources());
    CAdvCfgApp app;
    if (!app.InitInstance())
        return 1;
    application.exec();
    return app.ExitInstance();
}
