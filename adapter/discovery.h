// Finding the link monitor's adapters among the machine's network devices:
// present devices of the "Net" class whose first hardware id names the
// Orventa 802.11b adapter and whose driver binds as an Ethernet interface.
#pragma once

struct ADAPTER_RECORD {
    char szDriverDesc[200];
    char szDriverKey[300]; // the adapter's identity, e.g. "{4D36E972-...}\0000"
    char szExport[300];    // Linkage\Export, e.g. "\Device\{GUID}"
    char szDriverVersion[50];
    char szInstanceId[50]; // NetCfgInstanceId, the interface GUID in braces
};

constexpr int kMaxAdapterRecords = 100;

// How many matching adapters there are, and (NT family) how many of them are
// not started. 0 when the class, its devices or the class root are out of reach.
int CountAdapters(int* pDisabled);

class CAdapterList {
public:
    // Fills records 0 .. count-1 with the matching adapters that are started
    // (on Windows 9x, all matching adapters), at most 100; returns the count.
    int Enumerate();

    ADAPTER_RECORD m_Records[kMaxAdapterRecords] = {};
};
