#include "cfgutil/pages/advanced_page.h"

#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/advanced_page_template.h"
#include "cfgutil/pages/withheld_note.h"
#include "cfgutil/profiles/refused_change.h"
#include "cfgutil/profiles/wep_key.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/message_box.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>
#include <optional>

using namespace advanced_page;

namespace {

// Works for check boxes and radio buttons alike, since both are QAbstractButton; an id that finds
// no button is skipped.
void setChecked(const QWidget& page, int id, bool checked) {
    if (auto* button = orv::dialogItem<QAbstractButton>(&page, id))
        button->setChecked(checked);
}

// A check box shows the stored flag, or is partly checked when this user may
// not read it.
void showFlag(const QWidget& page, int id, std::optional<bool> stored) {
    auto* box = orv::dialogItem<QCheckBox>(&page, id);
    if (!box)
        return;
    box->setCheckState(!stored ? Qt::PartiallyChecked : *stored ? Qt::Checked : Qt::Unchecked);
    box->setTristate(!stored);
}

// None of a group of radio buttons is checked.
void clearRadios(const QWidget& page, int id) {
    auto* button = orv::dialogItem<QAbstractButton>(&page, id);
    QButtonGroup* group = button ? button->group() : nullptr;
    if (!group || !group->checkedButton())
        return;
    group->setExclusive(false);
    group->checkedButton()->setChecked(false);
    group->setExclusive(true);
}

// A button that is not found counts as unchecked.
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
    // The selection, not the current row: a list that gets the focus with no
    // line selected (the channel unknown to this user) makes its first line
    // current by itself, and that is no choice of the user's.
    if (auto* channels = orv::dialogItem<QListWidget>(&m_page, kChannelList))
        connect(channels, &QListWidget::itemSelectionChanged, this, [this, channels] {
            const QList<QListWidgetItem*> selected = channels->selectedItems();
            if (!selected.isEmpty())
                OnChannelSelected(channels->row(selected.first()));
        });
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
    // Settings this user may not read show as unknown, not as the defaults
    // the library answers with.
    const bool withheld = m_library.IsSettingsWithheld();
    ShowWithheldNote(m_page, withheld);
    const auto stored = [&](bool flag) { return withheld ? std::nullopt : std::optional(flag); };
    showFlag(m_page, kShowIconCheck, stored(m_library.GetShowIcon()));
    showFlag(m_page, kRadioOffCheck, stored(m_library.GetIsRadioOff()));

    const int mode = m_library.GetPowerSaveMode();
    if (withheld)
        clearRadios(m_page, kCamRadio);
    else
        setChecked(m_page, mode == 0 ? kCamRadio : mode == 1 ? kMaxRadio : kFastRadio, true);

    if (auto* algorithms = orv::dialogItem<QComboBox>(&m_page, kAlgorithmList)) {
        const QSignalBlocker quiet(algorithms);
        const int position = m_library.GetDefaultEncryptionAlgorithm();
        // A position the list does not have selects nothing.
        const bool listed = position >= 0 && position < algorithms->count();
        algorithms->setCurrentIndex(listed && !withheld ? position : -1);
    }
}

void CAdvancedPage::ShowStoredChannel() {
    if (auto* channels = orv::dialogItem<QListWidget>(&m_page, kChannelList)) {
        const QSignalBlocker quiet(channels);
        if (m_library.IsSettingsWithheld()) {
            channels->setCurrentRow(-1);
            channels->clearSelection();
            return;
        }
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
    // The mode already in force is not set again; a mode this user cannot
    // know is tried, so that the refusal is told.
    if (m_library.IsSettingsWithheld() || m_library.GetPowerSaveMode() != mode)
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
