#include "cfgutil/app.h"

#include "cfgutil/main_frame.h"
#include "platform/modules.h"
#include "platform/resources.h"

CAdvCfgApp::CAdvCfgApp() = default;

CAdvCfgApp::~CAdvCfgApp() {
    ExitInstance();
}

bool CAdvCfgApp::InitInstance() {
    // When the language library loads, dialogs, strings, icons and faces come
    // from it; the mask always comes from the program.
    m_hResDll = LoadLibraryA("CfgUtilLang.dll");
    if (m_hResDll && !AfxSetResourceHandle(m_hResDll)) {
        FreeLibrary(m_hResDll);
        m_hResDll = nullptr;
    }
    auto frame = std::make_unique<CMainFrame>(ScreenScaleOf());
    if (!frame->Create())
        return false;
    m_pMainWnd = std::move(frame);
    m_pMainWnd->AttachSkin();
    m_pMainWnd->show();
    m_pMainWnd->update();
    return true;
}

int CAdvCfgApp::ExitInstance() {
    m_pMainWnd.reset();
    if (m_hResDll) {
        AfxSetResourceHandle(nullptr);
        FreeLibrary(m_hResDll);
        m_hResDll = nullptr;
    }
    return 0;
}
