// The configuration utility's one window: a borderless window shaped and
// painted by the skin, with face buttons that switch pages on press, the
// profile box at the top, the level graphs at the bottom, and a 300 ms timer
// that refreshes the pages until the adapter is found removed.
#pragma once

#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/statistics_page.h"
#include "cfgutil/pages/status_page.h"
#include "cfgutil/screen_scale.h"
#include "cfgutil/skin/skin.h"

#include <QBasicTimer>
#include <QPalette>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CAdvancedPage;
class CConfigPage;
class CLevelGraph;
class QComboBox;
class QPushButton;
namespace orv {
class RegisteredWindow;
class ResourceDialog;
} // namespace orv

class CMainFrame : public QWidget {
public:
    // The window's place before it is centred, and its title on the task bar.
    static constexpr int kInitialX = 300;
    static constexpr int kInitialY = 200;
    static constexpr const char* kTitle = "OrwAdvCfg";

    // The skin's own colours, in which the pages are drawn.
    static QPalette SkinPalette();

    // The pages reach the adapter through `library` (the program: OrvLib itself).
    explicit CMainFrame(ScreenScale scale, AdapterLibrary& library = OrvLibrary());
    ~CMainFrame() override; // stops the timer and the adapter library

    // Builds everything in the window; false when the adapter is missing or a
    // part cannot be made (the program then ends without a word).
    bool Create();
    // Gives the window the face's size and shape; once, before it is first shown.
    bool AttachSkin() { return m_skin.AttachWindow(this); }

    // The page a face button shows (103 to 107); the others are hidden.
    void ShowPage(int commandId);
    // What a face button does when pressed from the keyboard.
    void OnFaceCommand(int commandId);
    // The page on view (103 to 107), and the next or previous one in the
    // face's order (Ctrl+Tab, Ctrl+PgDn; Ctrl+Shift+Tab, Ctrl+PgUp).
    int CurrentPage() const;
    void StepPage(int step);
    // What the timer does every period.
    void OnTimer();
    // "Reset": the counters restart from 0.
    void OnStatisticsReset();

    bool WindowsConfigMode() const { return m_bWindowsConfig; }
    bool Removed() const { return m_bRemoved; }
    bool TimerActive() const { return m_timer.isActive(); }
    const CSkin& Skin() const { return m_skin; }
    QComboBox* ProfileBox() const { return m_pProfileBox; }
    CLevelGraph* SignalGraph() const { return m_pSignalGraph; }
    CLevelGraph* QualityGraph() const { return m_pQualityGraph; }
    QWidget* ConfigContainer() const { return m_pConfigContainer; }
    QWidget* AdvancedContainer() const { return m_pAdvancedContainer; }
    QWidget* AboutContainer() const { return m_pAboutContainer; }
    CAdvancedPage* AdvancedPage() const { return m_pAdvanced; }
    CStatusList* StatusList() const { return m_pStatusList; }
    CStatisticsList* StatisticsList() const { return m_pStatisticsList; }
    QPushButton* ResetButton() const { return m_pResetButton; }
    const StatisticsCounters& StatisticsBaseline() const { return m_statisticsBaseline; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Gives the focus to the page's first control, or to its face button.
    void FocusPage(QWidget* page, int commandId);
    bool CreateFace();
    void CreateFaceAccess();
    std::vector<int> PageCommands() const;
    void CreateGraphs();
    void CreateProfileBox();
    QWidget* CreateContainer(bool visible);
    orv::ResourceDialog* CreatePage(unsigned dialogId, QWidget* container);
    void CreateStatusList();
    void CreateStatisticsList();
    void Minimize();

    ScreenScale m_scale;
    AdapterLibrary& m_library;
    CSkin m_skin;
    bool m_bWindowsConfig = false;
    bool m_bTranslucent = false; // on Wayland: clear outside the mask
    bool m_bRemoved = false;
    bool m_bLibraryStarted = false;
    QBasicTimer m_timer;
    CLevelGraph* m_pSignalGraph = nullptr;
    CLevelGraph* m_pQualityGraph = nullptr;
    QComboBox* m_pProfileBox = nullptr;
    QWidget* m_pConfigContainer = nullptr;
    orv::ResourceDialog* m_pConfigPage = nullptr;
    CConfigPage* m_pConfig = nullptr; // owned by its page
    QWidget* m_pAdvancedContainer = nullptr;
    orv::ResourceDialog* m_pAdvancedPage = nullptr;
    CAdvancedPage* m_pAdvanced = nullptr; // owned by its page
    CStatusList* m_pStatusList = nullptr;
    CStatisticsList* m_pStatisticsList = nullptr;
    QPushButton* m_pResetButton = nullptr;
    QWidget* m_pAboutContainer = nullptr;
    orv::ResourceDialog* m_pAboutPage = nullptr;
    StatisticsCounters m_statisticsBaseline{};
    std::unique_ptr<orv::RegisteredWindow> m_registration;
};
