#pragma once

#include <cstdint>

// The host's transport as read once per block; a field counts only when its flag is set.
struct HostTransportInfo
{
    uint64_t hostTimeNs = 0;
    bool hasHostTime = false;
    double bpm = 0.0;
    bool hasBpm = false;
    double ppqPosition = 0.0;
    bool hasPpqPosition = false;
    bool isPlaying = false;
};
