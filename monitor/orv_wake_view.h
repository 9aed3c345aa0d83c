// The link monitor's working window: a 500 ms tick that reads the icon
// setting, polls the adapters while the poll countdown lasts, and keeps the
// tray icon in step with the adapters and the first adapter's link; the tray
// icon's double click and menu.
#pragma once

#include "adapter/discovery.h"
#include "monitor/adapter_slot.h"
#include "monitor/controller.h"
#include "monitor/tray_icon.h"
#include "platform/win32/hive_watch.h"
#include "platform/win32/win_types.h"

#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class COrvWakeView : public QWidget {
public:
    explicit COrvWakeView(std::unique_ptr<TrayIcon> tray, QWidget* parent = nullptr);
    ~COrvWakeView() override;

    // The first show notification: loads the packet driver, starts the tick.
    void OnShowWindow();
    // The tick (timer 789, and once more after Close).
    void OnTimer();
    // Rediscovers the adapters, refreshes the counts, and serves the adapters
    // that came or winds down those that went (the authentication controller).
    void PollAdapters();
    // Winds every slot down (at most 3 s) and, with none left, unloads the
    // packet driver: the first step of the view's destruction.
    void WindDownSlots();
    // One more attempt for each adapter that did not open yet (a 1 s timer).
    void ContinuePendingOpens();
    int PendingOpenCount() const { return static_cast<int>(m_PendingOpens.size()); }
    // Each tick, before the poll: slots whose adapter lost the packet service
    // are released as on the adapter's removal, the service is started again
    // (within its restart budget) and the next poll opens the adapters anew.
    void WatchPacketService();
    // Each tick, after the service's watch: a slot whose handle ended under a
    // running service (its adapter went away, or its interface was made
    // anew) is released, and, while its adapter is still found, opened anew
    // at once with a new supplicant, at most kServiceRestarts times a minute
    // per adapter.
    void WatchEndedHandles();
    // Each tick, every kInUseLookTicks while an adapter's open was refused as
    // in use by another session (another user's handles hold it): it is tried
    // again, and served once that session has closed it.
    void WatchAdaptersInUseElsewhere();
    int InUseElsewhereCount() const { return static_cast<int>(m_InUseElsewhere.size()); }
    // The restarts ran out: the service stays down until someone else starts it.
    bool PacketServiceGivenUp() const { return m_serviceLoss.givenUp(); }
    // The tray's tip as it stands.
    QString TipText() const;

    void OnTrayDoubleClick();
    // The icon's menu, as the tray shows it.
    QMenu* TrayMenu() const { return m_pTrayMenu.get(); }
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
    // An adapter whose opening failed, tried again a second apart, 20 times in all.
    struct PendingOpen {
        ADAPTER_RECORD record;
        int slot; // kept for it meanwhile
        int attempts;
    };

    bool IsServed(const char* driverKey) const;
    int FreeSlot() const;
    void ServeAdapter(const ADAPTER_RECORD& record);
    void FillSlot(int index, const ADAPTER_RECORD& record, CNdisAdaper* adapter);
    // The adapter serves another session: not tried again until the tick's look.
    void NoteInUseElsewhere(const ADAPTER_RECORD& record);
    void ReleaseSlot(ADAPTER_SLOT& slot);
    void ReleaseGoneAdapters(const ADAPTER_RECORD* records, int count);
    // Starts the lost packet service again as the first show did, when the
    // budget allows; otherwise gives up. False when it gave up.
    bool RestartPacketService();
    // Serves every found adapter again at the next poll, as after a return.
    void ServeAllAtNextPoll();
    // Whether the packet service is there again after the restarts ran out.
    bool PacketServiceAnswers();

    // ShowIcon as atoi reads it: 0 when missing, 1 when the caller may not read it.
    int ReadShowIcon();
    bool IsFirstSlotConnected();
    void LaunchConfiguration() const;
    void CloseIcon();

    std::unique_ptr<QMenu> m_pTrayMenu; // outlives the tray's hold on it
    std::unique_ptr<TrayIcon> m_tray;
    QString m_strTip;
    QTimer m_timer;
    QTimer m_openTimer;
    std::vector<PendingOpen> m_PendingOpens;
    // Adapters whose open was refused as in use by another session.
    static constexpr int kInUseLookTicks = 4; // 2 s
    std::vector<ADAPTER_RECORD> m_InUseElsewhere;
    int m_nInUseTicks = 0;
    bool m_bWoundDown = false;
    ServiceLoss m_serviceLoss;
    std::map<std::string, RestartBudget> m_reopenings; // by driver key
    // ShowIcon as last read, kept until the machine hive changes.
    orv::reg::HiveWatch m_hiveWatch{HKEY_LOCAL_MACHINE};
    int m_nShowIcon = 0;
};

// The view that device-change notifications reach; set by the tick after each poll.
extern COrvWakeView* g_pView;
// Loaded from string 130: remove the icon when every adapter is disabled.
extern bool g_bHideWhenAllDisabled;

// Shows the About box (dialog 100) modally.
void ShowAboutBox(QWidget* parent);
