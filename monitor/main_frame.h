// The link monitor's application, document and hidden main frame.
#pragma once

#include "platform/win32/resources.h"
#include "platform/win32/win_types.h"
#include "platform/win32/window_registry.h"

#include <QMainWindow>

#include <memory>
#include <string>

namespace orv {
class DeviceChangeWatcher;
}
class COrvWakeView;
class TrayIcon;

// Carries no data; it gives the frame its title.
class COrvWakeDoc {
public:
    bool OnNewDocument();
    const std::string& GetTitle() const { return m_strTitle; }

private:
    std::string m_strTitle;
};

// Never shown. Its caption, "Tavo - OrvWake", is what a second copy looks for.
class CMainFrame : public QMainWindow {
public:
    CMainFrame(const COrvWakeDoc& document, std::unique_ptr<TrayIcon> tray);
    ~CMainFrame() override;

    COrvWakeView* view() const { return m_pView; }
    // Device changes restart the view's polls once it has registered.
    void OnDeviceChange();

private:
    COrvWakeView* m_pView;
    std::unique_ptr<orv::RegisteredWindow> m_registration;
    orv::DeviceChangeWatcher* m_watcher;
};

class COrvWakeApp {
public:
    // False: end the process at once (another copy runs, or start-up failed).
    bool InitInstance(std::unique_ptr<TrayIcon> tray);
    int ExitInstance();

    CMainFrame* frame() const { return m_pMainWnd.get(); }

    orv::res::LanguageLibrary m_language;

private:
    COrvWakeDoc m_document;
    std::unique_ptr<CMainFrame> m_pMainWnd;
};

// The caption a running copy's frame carries.
inline constexpr const char* kFrameCaption = "Tavo - OrvWake";
