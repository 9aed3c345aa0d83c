// The link monitor's working window: a 500 ms tick that reads the icon
// setting, polls the adapters while the poll countdown lasts, and keeps the
// tray icon in step with the adapters and the first adapter's link; the tray
// icon's double click and menu.
#pragma once

#include "monitor/adapter_slot.h"
#include "monitor/tray_icon.h"
#include "platform/win_types.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <memory>

class COrvWakeView : public QWidget {
public:
    explicit COrvWakeView(std::unique_ptr<TrayIcon> tray, QWidget* parent = nullptr);
    ~COrvWakeView() override;

    // The first show notification: loads the packet driver, starts the tick.
    void OnShowWindow();
    // The tick (timer 789, and once more after Close).
    void OnTimer();
    // Rediscovers the adapters and refreshes the counts.
    void PollAdapters();

    void OnTrayDoubleClick();
    void OnTrayRightButtonDown(QPoint cursor);
    void OnCommand(UINT id);

    bool m_bIconShown = false;
    bool m_bRunSupplicant = true;
    int m_nAnimStep = 0;
    int m_nAdapterCount = 0;
    int m_nDisabledCount = 0;
    QIcon m_hStateIcon[5];
    ADAPTER_SLOT m_Slot[kAdapterSlots] = {};
    int m_nPollCountdown = 1;

private:
    int ReadShowIcon() const;
    bool IsFirstSlotConnected();
    void LaunchConfiguration() const;
    void CloseIcon();

    std::unique_ptr<TrayIcon> m_tray;
    QString m_strTip;
    QTimer m_timer;
};

// The view that device-change notifications reach; set by the tick after each poll.
extern COrvWakeView* g_pView;
// Loaded from string 130: remove the icon when every adapter is disabled.
extern bool g_bHideWhenAllDisabled;

// Shows the About box (dialog 100) modally.
void ShowAboutBox(QWidget* parent);
