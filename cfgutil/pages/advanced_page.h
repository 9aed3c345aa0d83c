// The Advanced Config page (dialog 141): the ad hoc default channel, the
// encryption algorithm, the link monitor's tray icon, radio off, power saving
// and a rescan. It reads the adapter once, when it is made; every change goes
// to the adapter at once, and the page keeps nothing but the channel plan it read.
// A change the adapter refuses (a user who may only read the settings) is
// said in a message box, and the controls show again what is stored.
#pragma once

#include "cfgutil/pages/channel_plans.h"
#include "cfgutil/screen_scale.h"

#include <QObject>

class AdapterLibrary;
namespace orv {
class ResourceDialog;
}

class CAdvancedPage : public QObject {
public:
    // Fills the page's controls from the adapter and answers them from then
    // on; the page owns this object, and `library` must outlive the page.
    CAdvancedPage(orv::ResourceDialog& page, AdapterLibrary& library, const ScreenScale& scale);

    orv::ResourceDialog& Page() const { return m_page; }
    // The channel plan read at initialisation.
    const ChannelPlan& Plan() const { return ChannelPlanOf(m_nPlan); }

    // The encryption algorithms, at their positions in the drop-down list.
    static constexpr const char* kAlgorithms[] = {"WEP", "TKIP", "AES"};

private:
    void OnInitDialog(const ScreenScale& scale);
    // Set the controls to the stored settings without passing them on: the
    // check boxes, power saving and the algorithm; the channel.
    void ShowStoredFlags();
    void ShowStoredChannel();
    // A setter's result: false says so and shows what is stored.
    bool Changed(bool accepted, const char* what);
    void Rescale(const ScreenScale& scale);
    void OnCommand(int id);
    void OnPowerSave(int mode);
    void OnChannelSelected(int line);
    void OnAlgorithmSelected(int position);

    orv::ResourceDialog& m_page;
    AdapterLibrary& m_library;
    int m_nPlan = 0;
};
