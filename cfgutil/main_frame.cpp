#include "cfgutil/main_frame.h"

#include "cfgutil/face_access.h"
#include "cfgutil/level_graph.h"
#include "cfgutil/pages/advanced_page.h"
#include "cfgutil/pages/config_page.h"
#include "cfgutil/resource_ids.h"
#include "orvlib/OrvLib.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/window_registry.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimerEvent>

#include <algorithm>
#include <iterator>

namespace {

// Places in face pixels as (left, top, right, bottom), right and bottom excluded.
QRect fromEdges(int left, int top, int right, int bottom) {
    // QRect takes a width and a height, not far edges: (135, 349, 323, 371) becomes 188 by 22
    // pixels.
    return {left, top, right - left, bottom - top};
}

// At 188 pixels wide and four pixels a bar, the newest 47 samples are visible.
const QRect kSignalGraphPlace = fromEdges(135, 349, 323, 371);
const QRect kQualityGraphPlace = fromEdges(135, 379, 323, 401);
const QRect kProfileBoxPlace = fromEdges(195, 6, 312, 80); // with its drop-down part
const QRect kPageArea = fromEdges(71, 37, 337, 335);
// Ends at 302, short of the page area's 335, to leave a row for the Reset button.
const QRect kStatisticsPlace = fromEdges(71, 37, 337, 302);
const QRect kResetPlace = fromEdges(280, 302, 337, 328);

// Pairs the command id the window acts on with the colour under which the skin registers the
// button.
struct FaceButton {
    int id;
    DibColour colour;
};

// In the order the skin finds them: the marks, the page buttons, then Exit.
constexpr FaceButton kMarkButtons[] = {{ID_FACE_CLOSE, kFaceCloseMark},
                                       {ID_FACE_MINIMIZE, kFaceMinimizeMark}};
constexpr FaceButton kConfigButtons[] = {{ID_FACE_CONFIG, kFaceConfig},
                                         {ID_FACE_ADVANCED, kFaceAdvanced}};
// Exit shares its id with the close mark, so both take the same path on release.
constexpr FaceButton kCommonButtons[] = {{ID_FACE_STATUS, kFaceStatus},
                                         {ID_FACE_STATISTICS, kFaceStatistics},
                                         {ID_FACE_ABOUT, kFaceAbout},
                                         {ID_FACE_CLOSE, kFaceExit}};

} // namespace

CMainFrame::CMainFrame(ScreenScale scale, AdapterLibrary& library)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint),
      m_scale(scale), m_library(library) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setGeometry(kInitialX, kInitialY, 346, 440);
    setMouseTracking(true);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Wayland has no window shapes (the mask sets only where input goes):
        // the window is translucent and the face painted inside the mask alone.
        setAttribute(Qt::WA_TranslucentBackground);
        m_bTranslucent = true;
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The pages stand on the face's light page: their texts and controls are
    // drawn in the skin's colours, dark on light, whatever the desktop's
    // scheme. Dialogs are windows of their own and keep the desktop's palette.
    setPalette(SkinPalette());
}

QPalette CMainFrame::SkinPalette() {
    QPalette palette(QColor(0xEC, 0xE9, 0xD8)); // dark texts, white fields
    palette.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x00, 0x00, 0xEE));
    palette.setColor(QPalette::PlaceholderText, QColor(0x6D, 0x6D, 0x6D));
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    return palette;
}

CMainFrame::~CMainFrame() {
    // The face's access buttons light the skin's buttons: they go before the skin.
    qDeleteAll(findChildren<CFaceAccessButton*>(Qt::FindDirectChildrenOnly));
    m_timer.stop();
    if (m_bLibraryStarted)
        OV_Stop();
}

bool CMainFrame::Create() {
    if (!OV_Initialize(1))
        return false;
    m_bLibraryStarted = true;
    setWindowIcon(orv::loadIcon(IDR_MAINFRAME));
    m_bWindowsConfig = OV_IsXPConfig() != 0;
    if (!CreateFace())
        return false;
    CreateGraphs();
    CreateProfileBox();

    m_pConfigContainer = CreateContainer(!m_bWindowsConfig);
    m_pConfigContainer->setAccessibleName(QStringLiteral("Config"));
    if (CConfigPage* page = CConfigPage::Create(m_pConfigContainer, m_pProfileBox, m_scale)) {
        m_pConfigPage = page->Dialog();
        m_pConfig = page;
        // A choice the user makes in the profile box, not one made in code.
        connect(m_pProfileBox, &QComboBox::activated, page,
                [page] { page->OnSelChangeProfileBox(); });
    }
    m_pAdvancedContainer = CreateContainer(false);
    m_pAdvancedContainer->setAccessibleName(QStringLiteral("Advanced Config"));
    m_pAdvancedPage = CreatePage(IDD_ADVANCED_PAGE, m_pAdvancedContainer);
    if (m_pAdvancedPage)
        m_pAdvanced = new CAdvancedPage(*m_pAdvancedPage, m_library, m_scale);
    if (!m_pConfigPage || !m_pAdvancedPage)
        return false;
    CreateStatusList();
    CreateStatisticsList();
    m_pAboutContainer = CreateContainer(false);
    m_pAboutContainer->setAccessibleName(QStringLiteral("About"));
    m_pAboutPage = CreatePage(IDD_ABOUT_PAGE, m_pAboutContainer);
    if (!m_pAboutPage)
        return false;

    m_statisticsBaseline.fill(0);
    m_timer.start(kRefreshPeriodMs, this);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // A second program finds the window by its title, as on Windows.
    m_registration = std::make_unique<orv::RegisteredWindow>(kTitle);
    return true;
}

bool CMainFrame::CreateFace() {
    if (!m_skin.LoadFace(kFaceTransparent, kFaceDrag))
        return false;
    const auto add = [this](std::span<const FaceButton> buttons) {
        for (const FaceButton& button : buttons)
            if (!m_skin.AddButton(button.id, button.colour))
                return false;
        return true;
    };
    // In "Windows Config" mode the system configures the network: no Config pages.
    if (!add(kMarkButtons) || !(m_bWindowsConfig || add(kConfigButtons)) || !add(kCommonButtons))
        return false;
    CreateFaceAccess();
    return true;
}

void CMainFrame::CreateFaceAccess() {
    // In the order a user reads the face: the page buttons and Exit down the
    // left, then the marks at the top right.
    std::vector<CSkinButton*> order;
    for (const auto& button : m_skin.Buttons())
        if (button->Colour() != kFaceCloseMark && button->Colour() != kFaceMinimizeMark)
            order.push_back(button.get());
    for (const DibColour mark : {kFaceMinimizeMark, kFaceCloseMark})
        for (const auto& button : m_skin.Buttons())
            if (button->Colour() == mark)
                order.push_back(button.get());
    for (CSkinButton* button : order) {
        const int id = button->CommandId();
        auto* access = new CFaceAccessButton(
            *button, FaceButtonLabel(id, button->Colour() == kFaceExit), this);
        connect(access, &QAbstractButton::clicked, this, [this, id] { OnFaceCommand(id); });
    }
    // Ctrl+Tab and Ctrl+PgDn go to the next page, with Shift or PgUp back.
    const auto pageKeys = [this](std::initializer_list<QKeySequence> keys, int step) {
        for (const QKeySequence& key : keys)
            connect(new QShortcut(key, this), &QShortcut::activated, this,
                    [this, step] { StepPage(step); });
    };
    pageKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    pageKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
              QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
             -1);
}

void CMainFrame::OnFaceCommand(int commandId) {
    switch (commandId) {
    case ID_FACE_CLOSE:
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
    case ID_FACE_MINIMIZE: Minimize(); break;
    default: ShowPage(commandId); break;
    }
}

std::vector<int> CMainFrame::PageCommands() const {
    if (m_bWindowsConfig)
        return {ID_FACE_STATUS, ID_FACE_STATISTICS, ID_FACE_ABOUT};
    return {ID_FACE_CONFIG, ID_FACE_ADVANCED, ID_FACE_STATUS, ID_FACE_STATISTICS, ID_FACE_ABOUT};
}

int CMainFrame::CurrentPage() const {
    const std::pair<int, QWidget*> pages[] = {{ID_FACE_CONFIG, m_pConfigContainer},
                                              {ID_FACE_ADVANCED, m_pAdvancedContainer},
                                              {ID_FACE_STATUS, m_pStatusList},
                                              {ID_FACE_STATISTICS, m_pStatisticsList},
                                              {ID_FACE_ABOUT, m_pAboutContainer}};
    for (const auto& [id, page] : pages)
        if (page && !page->isHidden())
            return id;
    return -1;
}

void CMainFrame::StepPage(int step) {
    const std::vector<int> pages = PageCommands();
    const auto count = static_cast<int>(pages.size());
    const auto at = std::find(pages.begin(), pages.end(), CurrentPage());
    const int index = at == pages.end() ? 0 : static_cast<int>(at - pages.begin());
    ShowPage(pages[static_cast<std::size_t>((index + step + count) % count)]);
}

void CMainFrame::CreateGraphs() {
    m_pSignalGraph = new CLevelGraph(this);
    m_pSignalGraph->setGeometry(kSignalGraphPlace);
    // The face labels the graphs; a screen reader hears the same.
    m_pSignalGraph->setAccessibleName(QStringLiteral("Signal Strength"));
    orv::setDialogItemId(m_pSignalGraph, IDC_SIGNAL_GRAPH);
    m_pQualityGraph = new CLevelGraph(this);
    m_pQualityGraph->setGeometry(kQualityGraphPlace);
    m_pQualityGraph->setAccessibleName(QStringLiteral("Signal Quality"));
    orv::setDialogItemId(m_pQualityGraph, IDC_QUALITY_GRAPH);
}

void CMainFrame::CreateProfileBox() {
    m_pProfileBox = new QComboBox(this);
    m_pProfileBox->setEditable(false);
    // The template's height is the opened list's; the closed box keeps its own.
    m_pProfileBox->setGeometry(kProfileBoxPlace.x(), kProfileBoxPlace.y(),
                               kProfileBoxPlace.width(), m_pProfileBox->sizeHint().height());
    m_pProfileBox->setMaxVisibleItems(8);
    m_pProfileBox->setEnabled(!m_bWindowsConfig);
    m_pProfileBox->setAccessibleName(QStringLiteral("Profile"));
    orv::setDialogItemId(m_pProfileBox, IDC_PROFILE_BOX);
}

// All containers carry the same id, so code must tell them apart by pointer, not by lookup.
QWidget* CMainFrame::CreateContainer(bool visible) {
    auto* container = new QWidget(this);
    container->setGeometry(kPageArea);
    container->setVisible(visible);
    orv::setDialogItemId(container, IDC_PAGE_CONTAINER);
    return container;
}

// The page is shown at once but appears only while its container is visible, so switching pages
// touches just the container.
orv::ResourceDialog* CMainFrame::CreatePage(unsigned dialogId, QWidget* container) {
    std::unique_ptr<orv::ResourceDialog> page = orv::loadDialog(dialogId, container);
    if (!page)
        return nullptr;
    page->move(0, 0);
    page->show();
    return page.release(); // the container owns it
}

void CMainFrame::CreateStatusList() {
    m_pStatusList = new CStatusList(this);
    m_pStatusList->setGeometry(kPageArea);
    m_pStatusList->setAccessibleName(QStringLiteral("Status"));
    if (m_scale.Rescales())
        m_pStatusList->setFont(SharedControlFont());
    m_pStatusList->setVisible(m_bWindowsConfig);
}

void CMainFrame::CreateStatisticsList() {
    m_pStatisticsList = new CStatisticsList(this);
    m_pStatisticsList->setGeometry(kStatisticsPlace);
    m_pStatisticsList->setAccessibleName(QStringLiteral("Statistics"));
    if (m_scale.Rescales())
        m_pStatisticsList->setFont(SharedControlFont());
    m_pStatisticsList->hide();

    m_pResetButton = new QPushButton(QStringLiteral("Reset"), this);
    m_pResetButton->setGeometry(kResetPlace);
    orv::setDialogItemId(m_pResetButton, IDC_STATISTICS_RESET);
    connect(m_pResetButton, &QPushButton::clicked, this, &CMainFrame::OnStatisticsReset);
    m_pResetButton->hide();
}

void CMainFrame::ShowPage(int commandId) {
    QWidget* const pages[] = {m_pConfigContainer, m_pAdvancedContainer, m_pStatusList,
                              m_pStatisticsList, m_pAboutContainer};
    QWidget* shown = nullptr;
    switch (commandId) {
    case ID_FACE_CONFIG: shown = m_pConfigContainer; break;
    case ID_FACE_ADVANCED: shown = m_pAdvancedContainer; break;
    case ID_FACE_STATUS: shown = m_pStatusList; break;
    case ID_FACE_STATISTICS: shown = m_pStatisticsList; break;
    case ID_FACE_ABOUT: shown = m_pAboutContainer; break;
    default: return;
    }
    // The focus in a page that goes would pass to the next widget in the tab
    // order as though Tab were pressed, lighting a face button no one chose:
    // it goes into the shown page instead, or to the page's face button.
    QWidget* const focus = focusWidget();
    const bool focusLeaves =
        focus && std::any_of(std::begin(pages), std::end(pages), [&](QWidget* page) {
            return page && page != shown && (page == focus || page->isAncestorOf(focus));
        });
    if (shown)
        shown->show();
    if (shown && focusLeaves)
        FocusPage(shown, commandId);
    for (QWidget* page : pages)
        if (page && page != shown)
            page->hide();
    if (m_pResetButton)
        m_pResetButton->setVisible(shown == m_pStatisticsList);
}

void CMainFrame::FocusPage(QWidget* page, int commandId) {
    QWidget* target = nullptr;
    if (page->focusPolicy() & Qt::TabFocus) {
        target = page;
    } else {
        // The focus chain runs round the whole window, so it comes back to the page.
        for (QWidget* w = page->nextInFocusChain(); w != page && !target; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                w->isVisible())
                target = w;
    }
    for (CFaceAccessButton* button : findChildren<CFaceAccessButton*>(Qt::FindDirectChildrenOnly))
        if (!target && button->CommandId() == commandId)
            target = button;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bTranslucent && !m_skin.WindowRegion().isEmpty())
        painter.setClipRegion(m_skin.WindowRegion());
    m_skin.Paint(painter);
}

void CMainFrame::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    m_skin.OnMouseMove(event->buttons(), point.x(), point.y());
}

void CMainFrame::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    m_skin.OnLButtonDown(point.x(), point.y());
    // The page changes on the press; the marks act on the release.
    const int id = m_skin.ButtonAt(point.x(), point.y());
    if (id != ID_FACE_CLOSE && id != ID_FACE_MINIMIZE)
        ShowPage(id);
}

void CMainFrame::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    m_skin.OnLButtonUp(point.x(), point.y());
    // The release point decides: a press elsewhere released over Exit closes too.
    switch (m_skin.ButtonAt(point.x(), point.y())) {
    case ID_FACE_CLOSE:
        // Queued, so the window closes from the event loop after this handler has returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
    case ID_FACE_MINIMIZE: Minimize(); break;
    default: break;
    }
}

void CMainFrame::Minimize() {
    showMinimized();
    // Nothing stays lit while the window is away.
    m_skin.OnMouseMove(Qt::NoButton, 0, 0);
}

// A stopped timer has id 0, so timers other than the refresh timer still reach QWidget.
void CMainFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId())
        OnTimer();
    else
        QWidget::timerEvent(event);
}

void CMainFrame::OnTimer() {
    if (m_bRemoved || OV_IsUnplug()) {
        m_bRemoved = true;
        m_timer.stop();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    RefreshStatus(m_library, *m_pStatusList, *m_pSignalGraph, *m_pQualityGraph);
    RefreshStatistics(m_library, *m_pStatisticsList, m_statisticsBaseline);
    // What another program (the applet) stored since.
    m_pConfig->RefreshProfiles();
}

// Works on the same baseline that each tick passes to RefreshStatistics, so later refreshes go by
// what the reset leaves there.
void CMainFrame::OnStatisticsReset() {
    ResetStatistics(m_library, *m_pStatisticsList, m_statisticsBaseline);
}
