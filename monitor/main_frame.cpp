#include "monitor/main_frame.h"

#include "monitor/orv_wake_view.h"
#include "monitor/resource_ids.h"
#include "platform/gui/device_change_watcher.h"
#include "platform/win32/modules.h"
#include "platform/win32/resources.h"

#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace {

// The first field of the frame's document string: the title in the caption.
std::string DocumentStringTitle() {
    char text[256];
    LoadStringA(AfxGetResourceHandle(), IDR_MAINFRAME, text, sizeof text);
    const std::string documentString = text;
    return documentString.substr(0, documentString.find('\n'));
}

} // namespace

bool COrvWakeDoc::OnNewDocument() {
    m_strTitle = "Tavo";
    return true;
}

CMainFrame::CMainFrame(const COrvWakeDoc& document, std::unique_ptr<TrayIcon> tray) {
    const std::string caption = document.GetTitle() + " - " + DocumentStringTitle();
    setWindowTitle(QString::fromStdString(caption));
    m_registration = std::make_unique<orv::RegisteredWindow>(caption);
    // The framework's toolbar and status bar; nobody ever sees them.
    addToolBar(new QToolBar(this));
    statusBar();
    m_pView = new COrvWakeView(std::move(tray), this);
    setCentralWidget(m_pView);
    m_watcher = new orv::DeviceChangeWatcher(this);
    connect(m_watcher, &orv::DeviceChangeWatcher::deviceChanged, this, &CMainFrame::OnDeviceChange);
}

CMainFrame::~CMainFrame() {
    // As the window's destruction begins: notifications stop, the slots wind down.
    delete m_watcher;
    m_pView->WindDownSlots();
}

void CMainFrame::OnDeviceChange() {
    if (g_pView)
        g_pView->m_nPollCountdown = 22;
}

bool COrvWakeApp::InitInstance(std::unique_ptr<TrayIcon> tray) {
    // One copy per desktop session: a second one ends at once, touching nothing.
    if (FindWindowA(nullptr, kFrameCaption))
        return false;
    m_language.load("LinkMonLang.dll");
    if (!m_document.OnNewDocument())
        return false;
    // The frame is never shown; the view gets its first show notification as
    // the framework would give it while making the view.
    m_pMainWnd = std::make_unique<CMainFrame>(m_document, std::move(tray));
    QTimer::singleShot(0, m_pMainWnd->view(),
                       [view = m_pMainWnd->view()] { view->OnShowWindow(); });
    return true;
}

int COrvWakeApp::ExitInstance() {
    m_pMainWnd.reset();
    m_language.release();
    return 0;
}

