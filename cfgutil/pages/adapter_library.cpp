/*
 * Narrows OrvLib's int results to bool, any nonzero value counting as true, and turns bool
 * arguments into 1 or 0. Mode, algorithm and channel numbers come back unchanged, so the caller
 * judges their range. Nothing is cached: every call asks the library again.
 */
#include "cfgutil/pages/adapter_library.h"

#include "orvlib/OrvLib.h"

bool AdapterLibrary::GetStatusDriverInfo(char* version, std::uint32_t* upTimeTenths) {
    return OV_GetStatusDriverInfo(version, upTimeTenths) != 0;
}

bool AdapterLibrary::GetStatusPerformanceInfo(int* preamble, std::uint8_t* rates) {
    return OV_GetStatusPerformanceInfo(preamble, rates) != 0;
}

bool AdapterLibrary::GetStatusSecurityInfo(int* wep, int* auth) {
    return OV_GetStatusSecurityInfo(wep, auth) != 0;
}

bool AdapterLibrary::GetStatusChannelInfo(int* plan, int* channel) {
    return OV_GetStatusChannelInfo(plan, channel) != 0;
}

bool AdapterLibrary::GetMacAddressString(char* text) {
    return OV_GetMacAddressString(text) != 0;
}

bool AdapterLibrary::GetStatusLinkInfo(int* state, int* type, char* ssid, std::uint8_t* bssid) {
    return OV_GetStatusLinkInfo(state, type, ssid, bssid) != 0;
}

// The result is the answer itself, with no separate sign of a failed call.
bool AdapterLibrary::GetStatusMediaStatus() {
    return OV_GetStatusMediaStatus() != 0;
}

bool AdapterLibrary::GetStatusAPIP(std::uint8_t* ip) {
    return OV_GetStatusAPIP(ip) != 0;
}

int AdapterLibrary::GetStatusPowerMode() {
    return OV_GetStatusPowerMode();
}

bool AdapterLibrary::GetStatusSignalInfo(int* strength, int* quality) {
    return OV_GetStatusSignalInfo(strength, quality) != 0;
}

bool AdapterLibrary::GetStatistics(std::uint32_t* counters) {
    return OV_GetStatistics(counters) != 0;
}

bool AdapterLibrary::IsSettingsWithheld() {
    return OV_IsSettingsWithheld() != 0;
}

bool AdapterLibrary::GetShowIcon() {
    return OV_GetShowIcon() != 0;
}

bool AdapterLibrary::SetShowIcon(bool show) {
    return OV_SetShowIcon(show ? 1 : 0) != 0;
}

bool AdapterLibrary::GetIsRadioOff() {
    return OV_GetIsRadioOff() != 0;
}

// The flag is inverted from "on": false passes 0, after which the Advanced page rescans.
bool AdapterLibrary::SetRadioOff(bool off) {
    return OV_SetRadioOff(off ? 1 : 0) != 0;
}

// The Advanced page shows 0 as kCamRadio, 1 as kMaxRadio and any other value as kFastRadio.
int AdapterLibrary::GetPowerSaveMode() {
    return OV_GetPowerSaveMode();
}

bool AdapterLibrary::SetPowerSaveMode(int mode) {
    return OV_SetPowerSaveMode(mode) != 0;
}

int AdapterLibrary::GetDefaultEncryptionAlgorithm() {
    return OV_GetDefaultEncryptionAlgorithm();
}

bool AdapterLibrary::SetDefaultEncryptionAlgorithm(int algorithm) {
    return OV_SetDefaultEncryptionAlgorithm(algorithm) != 0;
}

int AdapterLibrary::GetChannel() {
    return OV_GetChannel();
}

// Takes a channel number, not a list line; the page translates the line through its channel plan
// first.
bool AdapterLibrary::SetChannel(int channel) {
    return OV_SetChannel(channel) != 0;
}

void AdapterLibrary::Rescan() {
    OV_Rescan();
}

AdapterLibrary& OrvLibrary() {
    // Built on the first call and kept until the program exits, so references held by the frame
    // and pages stay valid.
    static AdapterLibrary library;
    return library;
}
