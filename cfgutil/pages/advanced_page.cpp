#include "cfgutil/pages/advanced_page.h"

#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/advanced_page_template.h"
#include "cfgutil/profiles/refused_change.h"
#include "cfgutil/profiles/wep_key.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/message_box.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>

using namespace advanced_page;

namespace {

void setChecked(const QWidget& page, int id, bool checked) {
    if (auto* button = orv::dialogItem<QAbstractButton>(&page, id))
        button->setChecked(checked);
}

bool isChecked(const QWidget& page, int id) {
    const auto* button = orv::dialogItem<QAbstractButton>(&page, id);
    return button && button->isChecked();
}

} // namespace

CAdvancedPage::CAdvancedPage(orv::ResourceDialog& page, AdapterLibrary& library,
                             const ScreenScale& scale)
    : QObject(&page), m_page(page), m_library(library) {
    OnInitDialog(scale);
    // Only the user's changes reach the adapter: the handlers come after the set-up.
    connect(&m_page, &orv::ResourceDialog::command, this, &CAdvancedPage::OnCommand);
    if (auto* channels = orv::dialogItem<QListWidget>(&m_page, kChannelList))
        connect(channels, &QListWidget::currentRowChanged, this, &CAdvancedPage::OnChannelSelected);
    if (auto* algorithms = orv::dialogItem<QComboBox>(&m_page, kAlgorithmList))
        connect(algorithms, &QComboBox::currentIndexChanged, this,
                &CAdvancedPage::OnAlgorithmSelected);
}

void CAdvancedPage::OnInitDialog(const ScreenScale& scale) {
    if (auto* algorithms = orv::dialogItem<QComboBox>(&m_page, kAlgorithmList))
        for (const char* algorithm : kAlgorithms)
            algorithms->addItem(QString::fromLatin1(algorithm));
    ShowStoredFlags();

    int plan = 0;
    int linkChannel = 0;
    m_library.GetStatusChannelInfo(&plan, &linkChannel);
    m_nPlan = NormalizedChannelPlan(plan);
    if (auto* channels = orv::dialogItem<QListWidget>(&m_page, kChannelList))
        for (const std::string& line : ChannelListLines(Plan()))
            channels->addItem(QString::fromLatin1(line));
    ShowStoredChannel();

    if (scale.Rescales())
        Rescale(scale);
}

void CAdvancedPage::ShowStoredFlags() {
    setChecked(m_page, kShowIconCheck, m_library.GetShowIcon());
    setChecked(m_page, kRadioOffCheck, m_library.GetIsRadioOff());

    const int mode = m_library.GetPowerSaveMode();
    setChecked(m_page, mode == 0 ? kCamRadio : mode == 1 ? kMaxRadio : kFastRadio, true);

    if (auto* algorithms = orv::dialogItem<QComboBox>(&m_page, kAlgorithmList)) {
        const QSignalBlocker quiet(algorithms);
        const int position = m_library.GetDefaultEncryptionAlgorithm();
        // A position the list does not have selects nothing.
        algorithms->setCurrentIndex(position >= 0 && position < algorithms->count() ? position
                                                                                    : -1);
    }
}

void CAdvancedPage::ShowStoredChannel() {
    if (auto* channels = orv::dialogItem<QListWidget>(&m_page, kChannelList)) {
        const QSignalBlocker quiet(channels);
        const std::span<const int> inPlan = Plan().Channels();
        const auto found = std::find(inPlan.begin(), inPlan.end(), m_library.GetChannel());
        channels->setCurrentRow(
            found != inPlan.end() ? static_cast<int>(std::distance(inPlan.begin(), found)) : 0);
    }
}

bool CAdvancedPage::Changed(bool accepted, const char* what) {
    if (accepted)
        return true;
    const std::string text = RefusedChangeText(what);
    MessageBoxA(nullptr, text.c_str(), kWirelessConfigCaption, MB_OK | MB_ICONERROR);
    ShowStoredFlags();
    ShowStoredChannel();
    return false;
}

void CAdvancedPage::Rescale(const ScreenScale& scale) {
    for (const int id :
         {kChannelList, kCamRadio, kMaxRadio, kFastRadio, kShowIconCheck, kAlgorithmList,
          kRadioOffCheck, kRescanButton, kChannelLabel, kPowerSaveGroup})
        if (QWidget* control = orv::dialogItemWidget(&m_page, id))
            RescaleControl(control, scale);
    // "Encryption Algorithm:", the page's one label without an id.
    for (QLabel* label : m_page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (orv::dialogItemId(label) == IDC_STATIC)
            RescaleControl(label, scale);
}

void CAdvancedPage::OnCommand(int id) {
    switch (id) {
    case kShowIconCheck:
        Changed(m_library.SetShowIcon(isChecked(m_page, kShowIconCheck)),
                "the tray icon setting");
        break;
    case kRadioOffCheck:
        if (isChecked(m_page, kRadioOffCheck)) {
            Changed(m_library.SetRadioOff(true), "the radio setting");
        } else if (Changed(m_library.SetRadioOff(false), "the radio setting")) {
            // The radio back on looks for the networks again.
            m_library.Rescan();
        }
        break;
    case kCamRadio:
        OnPowerSave(0);
        break;
    case kMaxRadio:
        OnPowerSave(1);
        break;
    case kFastRadio:
        OnPowerSave(2);
        break;
    case kRescanButton:
        m_library.Rescan();
        break;
    default:
        break;
    }
}

void CAdvancedPage::OnPowerSave(int mode) {
    // The mode already in force is not set again.
    if (m_library.GetPowerSaveMode() != mode)
        Changed(m_library.SetPowerSaveMode(mode), "the power saving mode");
}

void CAdvancedPage::OnChannelSelected(int line) {
    const std::span<const int> channels = Plan().Channels();
    if (line < 0 || line >= static_cast<int>(channels.size()))
        return;
    if (Changed(m_library.SetChannel(channels[static_cast<std::size_t>(line)]),
                "the ad hoc channel"))
        m_library.Rescan();
}

void CAdvancedPage::OnAlgorithmSelected(int position) {
    if (position >= 0)
        Changed(m_library.SetDefaultEncryptionAlgorithm(position), "the encryption algorithm");
}
