#include "cfgutil/pages/advanced_page.h"

#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/advanced_page_template.h"
#include "platform/gui/dialog_builder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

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
    setChecked(m_page, kShowIconCheck, m_library.GetShowIcon());
    setChecked(m_page, kRadioOffCheck, m_library.GetIsRadioOff());

    const int mode = m_library.GetPowerSaveMode();
    setChecked(m_page, mode == 0 ? kCamRadio : mode == 1 ? kMaxRadio : kFastRadio, true);

    if (auto* algorithms = orv::dialogItem<QComboBox>(&m_page, kAlgorithmList)) {
        for (const char* algorithm : kAlgorithms)
            algorithms->addItem(QString::fromLatin1(algorithm));
        const int position = m_library.GetDefaultEncryptionAlgorithm();
        // A position the list does not have selects nothing.
        algorithms->setCurrentIndex(position >= 0 && position < algorithms->count() ? position
                                                                                    : -1);
    }

    int plan = 0;
    int linkChannel = 0;
    m_library.GetStatusChannelInfo(&plan, &linkChannel);
    m_nPlan = NormalizedChannelPlan(plan);
    if (auto* channels = orv::dialogItem<QListWidget>(&m_page, kChannelList)) {
        for (const std::string& line : ChannelListLines(Plan()))
            channels->addItem(QString::fromLatin1(line));
        const std::span<const int> inPlan = Plan().Channels();
        const auto found = std::find(inPlan.begin(), inPlan.end(), m_library.GetChannel());
        channels->setCurrentRow(
            found != inPlan.end() ? static_cast<int>(std::distance(inPlan.begin(), found)) : 0);
    }

    if (scale.Rescales())
        Rescale(scale);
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
        m_library.SetShowIcon(isChecked(m_page, kShowIconCheck));
        break;
    case kRadioOffCheck:
        if (isChecked(m_page, kRadioOffCheck)) {
            m_library.SetRadioOff(true);
        } else {
            // The radio back on looks for the networks again.
            m_library.SetRadioOff(false);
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
        m_library.SetPowerSaveMode(mode);
}

void CAdvancedPage::OnChannelSelected(int line) {
    const std::span<const int> channels = Plan().Channels();
    if (line < 0 || line >= static_cast<int>(channels.size()))
        return;
    m_library.SetChannel(channels[static_cast<std::size_t>(line)]);
    m_library.Rescan();
}

void CAdvancedPage::OnAlgorithmSelected(int position) {
    if (position >= 0)
        m_library.SetDefaultEncryptionAlgorithm(position);
}
