#include "applet/connect_network_dlg.h"

#include "applet/applet_module.h"
#include "applet/resource_ids.h"
#include "cfgutil/profiles/refused_change.h"
#include "cfgutil/profiles/wep_key.h"
#include "orvlib/OrvLib.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/gui_thread.h"
#include "platform/gui/icon_loader.h"
#include "platform/gui/message_box.h"

#include <openssl/crypto.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int kImageSize = 16;
constexpr int kColumnMargin = 22; // the column is the list's width less this
constexpr int kAdHocImage = 0;
constexpr int kInfrastructureImage = 1;

constexpr const char* kWaitText = "Wait for getting available wireless network(s)...";
constexpr const char* kNoSelectionClick = "No SSID were selected!\n";
constexpr const char* kNoSelectionConnect = "No wireless network was selected!\n";

// A left-button click in the list, as the list view reports it (NM_CLICK):
// on the release of a press that began in the list, once the list has moved
// its selection. Keyboard selection is no click.
class ListClickWatcher : public QObject {
public:
    ListClickWatcher(QWidget* viewport, std::function<void()> onClick)
        : QObject(viewport), m_onClick(std::move(onClick)) {
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease && m_pressed &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_pressed = false;
            // After the list has handled the release itself.
            QMetaObject::invokeMethod(this, m_onClick, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};

// "The application's default caption": the name of the program the applet runs in.
std::string applicationCaption() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? std::string("OrwXPCfg") : name.toStdString();
}

} // namespace

CConnectNetworkDlg::CConnectNetworkDlg(QWidget* parent) : m_pParent(parent) {}

CConnectNetworkDlg::~CConnectNetworkDlg() {
    Shutdown();
    m_imageList.clear();
}

bool CConnectNetworkDlg::Create() {
    m_dialog = orv::loadDialog(IDD_CONNECT_NETWORK, m_pParent);
    if (!m_dialog)
        return false;
    orv::ResourceDialog* dialog = m_dialog.get();
    // Connect checks the entries before the dialog may close: its button runs
    // OnOK instead of the plain accept() it was built with.
    if (auto* connect = orv::dialogItem<QPushButton>(dialog, IDOK)) {
        QObject::disconnect(connect, &QAbstractButton::clicked, dialog, nullptr);
        QObject::connect(connect, &QAbstractButton::clicked, dialog, [this] { OnOK(); });
    }
    QObject::connect(dialog, &orv::ResourceDialog::command, dialog, [this](int id) {
        if (id == IDC_ADVANCED)
            OnAdvanced();
    });
    // However it closes, the typed keys go and the timer stops.
    QObject::connect(dialog, &QDialog::finished, dialog, [this] { Shutdown(); });
    OnInitDialog();
    return true;
}

int CConnectNetworkDlg::DoModal() {
    if (!orv::isGuiThread())
        return -1;
    if (!m_dialog && !Create())
        return -1;
    const int result = m_dialog->exec();
    Shutdown();
    m_dialog.reset();
    return result == IDOK ? IDOK : IDCANCEL;
}

void CConnectNetworkDlg::OnInitDialog() {
    orv::ResourceDialog* dialog = m_dialog.get();
    m_check8021x = orv::dialogItem<QCheckBox>(dialog, IDC_IEEE8021X);
    m_listNetworks = orv::dialogItem<QTreeWidget>(dialog, IDC_NETWORK_LIST);

    m_imageList = {orv::loadIcon(IDI_AD_HOC), orv::loadIcon(IDI_ACCESS_POINT)};
    if (m_listNetworks) {
        m_listNetworks->setIconSize(QSize(kImageSize, kImageSize));
        m_listNetworks->setColumnCount(1);
        m_listNetworks->setColumnWidth(0, m_listNetworks->width() - kColumnMargin);
        m_listNetworks->header()->setStretchLastSection(false);
        m_listNetworks->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_listNetworks->addTopLevelItem(new QTreeWidgetItem(QStringList{kWaitText}));
        new ListClickWatcher(m_listNetworks->viewport(), [this] { OnClickNetworkList(); });
        // However the network was chosen (the arrow keys too), the key boxes
        // follow it, so that a keyboard user can type a WEP key.
        QObject::connect(m_listNetworks, &QTreeWidget::itemSelectionChanged, dialog,
                         [this] { OnSelectionChanged(); });
    }

    StartSurvey();

    m_keyBoxes.SubclassDlgItems(IDC_NETWORK_KEY, IDC_CONFIRM_KEY, dialog);

    m_pTimer = new QTimer(dialog);
    m_pTimer->setObjectName(QString::number(kUnplugTimerId));
    QObject::connect(m_pTimer, &QTimer::timeout, dialog, [this] { OnTimer(); });
    m_pTimer->start(kUnplugTimerPeriodMs);
}

void CConnectNetworkDlg::StartSurvey() {
    m_mailbox = std::make_shared<SurveyMailbox>();
    m_mailbox->receiver = m_dialog.get();
    const QPointer<orv::ResourceDialog> guard(m_dialog.get());
    applet::StartModuleThread([mailbox = m_mailbox, guard, self = this] {
        std::vector<SurveyNetwork> networks = SurveyNetworks();
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->receiver)
            return; // the dialog has gone: nothing of it is touched
        // The receiver cannot go while the lock is held; a call still queued
        // when it goes is dropped with it, and the guard checks once more.
        QMetaObject::invokeMethod(
            mailbox->receiver,
            [guard, self, networks = std::move(networks)]() mutable {
                if (guard)
                    self->OnSurveyDone(std::move(networks));
            },
            Qt::QueuedConnection);
    });
}

void CConnectNetworkDlg::OnSurveyDone(std::vector<SurveyNetwork> networks) {
    m_survey = std::move(networks);
    if (m_listNetworks) {
        m_listNetworks->clear();
        for (const SurveyNetwork& network : m_survey) {
            auto* item = new QTreeWidgetItem(QStringList{QString::fromUtf8(
                network.ssid.data(), static_cast<qsizetype>(network.ssid.size()))});
            // The image at the position the network type gives: 0 ad hoc, 1 infrastructure.
            if (network.networkType == kAdHocImage || network.networkType == kInfrastructureImage)
                item->setIcon(0, m_imageList[network.networkType]);
            m_listNetworks->addTopLevelItem(item);
        }
    }
    for (const int id : {IDOK, IDCANCEL, IDC_ADVANCED})
        if (QWidget* button = orv::dialogItemWidget(m_dialog.get(), id))
            button->setEnabled(true);
    m_bSurveyDone = true;
}

int CConnectNetworkDlg::SelectedNetwork() const {
    if (!m_listNetworks || !m_bSurveyDone)
        return -1;
    const QList<QTreeWidgetItem*> selected = m_listNetworks->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int row = m_listNetworks->indexOfTopLevelItem(selected.front());
    return row >= 0 && static_cast<std::size_t>(row) < m_survey.size() ? row : -1;
}

void CConnectNetworkDlg::OnClickNetworkList() {
    if (!m_dialog)
        return;
    const QList<QTreeWidgetItem*> selected =
        m_listNetworks ? m_listNetworks->selectedItems() : QList<QTreeWidgetItem*>();
    if (selected.isEmpty()) {
        MessageBoxA(nullptr, kNoSelectionClick, applicationCaption().c_str(),
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const int row = SelectedNetwork();
    m_keyBoxes.Enable(row >= 0 && NeedsWepKey(m_survey[static_cast<std::size_t>(row)]));
}

void CConnectNetworkDlg::OnSelectionChanged() {
    if (!m_dialog)
        return;
    if (const int row = SelectedNetwork(); row >= 0)
        m_keyBoxes.Enable(NeedsWepKey(m_survey[static_cast<std::size_t>(row)]));
}

void CConnectNetworkDlg::OnAdvanced() {
    applet::RequestLaunch();
    PostClose();
}

void CConnectNetworkDlg::OnTimer() {
    if (!OV_IsUnplug())
        return;
    if (m_pTimer)
        m_pTimer->stop();
    PostClose();
}

void CConnectNetworkDlg::PostClose() {
    if (m_dialog)
        QMetaObject::invokeMethod(m_dialog.get(), &QDialog::reject, Qt::QueuedConnection);
}

void CConnectNetworkDlg::OnOK() {
    const int row = SelectedNetwork();
    if (row < 0) {
        MessageBoxA(nullptr, kNoSelectionConnect, kWirelessConfigCaption, MB_OK | MB_ICONERROR);
        return;
    }
    const SurveyNetwork network = m_survey[static_cast<std::size_t>(row)];

    std::vector<std::uint8_t> key;
    if (NeedsWepKey(network)) {
        CKeyEntryBoxes::Entry entry = m_keyBoxes.Read();
        // Here an empty key is no key: a WEP network needs one.
        std::optional<std::vector<std::uint8_t>> bytes;
        if (entry.verdict == KeyEntry::Valid)
            bytes = std::move(entry.key);
        if (!bytes) {
            MessageBoxA(nullptr, kKeyLengthMessage, kWirelessConfigCaption, MB_OK | MB_ICONERROR);
            return;
        }
        key = std::move(*bytes);
    }

    WirelessProfile profile =
        ConnectProfile(network, key, m_check8021x && m_check8021x->isChecked());
    OPENSSL_cleanse(key.data(), key.size());

    // Stored first, into what is stored now (the utility may have changed it
    // since this dialog opened), and applied only once it has its place: a
    // full table refuses a new network before the adapter is switched to it.
    StoredProfiles stored;
    const ProfileChangeResult result = StoreProfileAsDefault(profile, stored);
    if (result.change == ProfileChange::Full) {
        profile.WipeKeys();
        MessageBoxA(nullptr, kProfileTableFullMessage, kWirelessConfigCaption,
                    MB_OK | MB_ICONERROR);
        return;
    }
    // A change the registry refuses leaves the stored profiles as they were:
    // said, and the dialog stays, since nothing was stored or applied.
    if (result.change != ProfileChange::Stored) {
        profile.WipeKeys();
        const std::string text = RefusedChangeText("the network's profile");
        MessageBoxA(nullptr, text.c_str(), kWirelessConfigCaption, MB_OK | MB_ICONERROR);
        return;
    }
    ApplyProfile(std::span<const WirelessProfile>(&profile, 1), profile.Ssid());
    profile.WipeKeys();
    m_dialog->done(IDOK);
}

void CConnectNetworkDlg::Shutdown() {
    if (m_mailbox) {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }
    if (m_dialog && m_pTimer)
        m_pTimer->stop();
    m_keyBoxes.Wipe();
}
