// One of the view's ten adapter slots: an opened adapter and what runs on it.
#pragma once

class CNdisAdaper;

struct ADAPTER_SLOT {
    char szInstanceId[50];
    char szDriverKey[202]; // the slot's identity; empty when free
    CNdisAdaper* pAdapter;
    void* pControl; // the supplicant (before XP) or the keeper's stop flag; null when free
};

constexpr int kAdapterSlots = 10;
