// The adapter control library as the utility's pages call it: one virtual
// function per OrvLib call, with the library's own arguments and buffers. The
// base class passes every call straight to OrvLib; a test derives from it to
// watch the calls, or to answer with values the adapter never gives, while
// the pages stay the code the program runs.
#pragma once

#include <cstdint>

class AdapterLibrary {
public:
    virtual ~AdapterLibrary() = default;

    // Status (buffer sizes as in orvlib/OrvLib.h: ssid 100 bytes, bssid 6,
    // rates 8, ip 4, version OV_VERSION_BUFFER, MAC text OV_MAC_TEXT_BUFFER).
    virtual bool GetStatusDriverInfo(char* version, std::uint32_t* upTimeTenths);
    virtual bool GetStatusPerformanceInfo(int* preamble, std::uint8_t* rates);
    virtual bool GetStatusSecurityInfo(int* wep, int* auth);
    virtual bool GetStatusChannelInfo(int* plan, int* channel);
    virtual bool GetMacAddressString(char* text);
    virtual bool GetStatusLinkInfo(int* state, int* type, char* ssid, std::uint8_t* bssid);
    virtual bool GetStatusMediaStatus();
    virtual bool GetStatusAPIP(std::uint8_t* ip);
    virtual int GetStatusPowerMode();
    virtual bool GetStatusSignalInfo(int* strength, int* quality);
    virtual bool GetStatistics(std::uint32_t* counters);
    // The adapter's settings and state are the members' to read: what the
    // calls above and the settings' getters answer is then not the adapter's.
    virtual bool IsSettingsWithheld();

    // Settings of the Advanced page.
    virtual bool GetShowIcon();
    virtual bool SetShowIcon(bool show);
    virtual bool GetIsRadioOff();
    virtual bool SetRadioOff(bool off);
    virtual int GetPowerSaveMode();
    virtual bool SetPowerSaveMode(int mode);
    virtual int GetDefaultEncryptionAlgorithm();
    virtual bool SetDefaultEncryptionAlgorithm(int algorithm);
    virtual int GetChannel();
    virtual bool SetChannel(int channel);
    virtual void Rescan();
};

// The library itself, for the program's pages. It holds no state of its own.
AdapterLibrary& OrvLibrary();
