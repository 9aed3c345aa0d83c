// The configuration utility's start and end: the language library, the main
// window, and nothing at all when there is no adapter.
#pragma once

#include "platform/win32/resources.h"

#include <memory>

class CMainFrame;

class CAdvCfgApp {
public:
    CAdvCfgApp();
    ~CAdvCfgApp();

    // False: end the program at once, showing nothing.
    bool InitInstance();
    int ExitInstance();

    CMainFrame* Frame() const { return m_pMainWnd.get(); }

private:
    orv::res::LanguageLibrary m_language;
    std::unique_ptr<CMainFrame> m_pMainWnd;
};
