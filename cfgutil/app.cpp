#include "cfgutil/app.h"

#include "cfgutil/main_frame.h"
#include "platform/gui/foreground_request.h"
#include "platform/win32/resources.h"

CAdvCfgApp::CAdvCfgApp() = default;

CAdvCfgApp::~CAdvCfgApp() {
    ExitInstance();
}

bool CAdvCfgApp::InitInstance() {
    // When the language library loads, dialogs, strings, icons and faces come
    // from it; the mask always comes from the program.
    m_language.load("CfgUtilLang.dll");
    auto frame = std::make_unique<CMainFrame>(ScreenScaleOf());
    if (!frame->Create())
        return false;
    m_pMainWnd = std::move(frame);
    m_pMainWnd->AttachSkin();
    m_pMainWnd->show();
    m_pMainWnd->update();
    // The applet's Advanced brings this window forward instead of starting another.
    orv::bringForwardOnRequest(m_pMainWnd.get());
    return true;
}

int CAdvCfgApp::ExitInstance() {
    m_pMainWnd.reset();
    m_language.release();
    return 0;
}
