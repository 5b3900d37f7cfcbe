#pragma once

#include <array>

namespace quelto
{
enum class DrumGroup : int
{
    Kick = 0,
    Hat = 1,
    OpenHat = 2,
    Shaker = 3,
    Tom = 4,
    Perc = 5,
    Fx = 6,
};

struct DrumSlotInfo
{
    const char* label;
    const char* folder; // the pad's pool, a folder under the drum root
    DrumGroup group;
    int midiNote; // 36 + pad
    bool isKick;
    const char* nameFilter; // a pool file's name must contain this (ignoring case), or null
};

inline constexpr int numDrumPads = 16;
inline constexpr int firstDrumNote = 36;

// The sixteen pads. Pads sharing a folder share a pool, unless their name filters tell them apart.
inline constexpr std::array<DrumSlotInfo, numDrumPads> drumSlotTable{{
    {"K.Long", "01_BD_Kick", DrumGroup::Kick, 36, true, nullptr},
    {"K.Big", "01_BD_Kick", DrumGroup::Kick, 37, true, nullptr},
    {"K.Mid", "01_BD_Kick", DrumGroup::Kick, 38, true, nullptr},
    {"Tamb", "09_Shakers", DrumGroup::Shaker, 39, false, "Tamb"},
    {"Rim", "10_Hand_Drums", DrumGroup::Perc, 40, false, nullptr},
    {"Snare", "02_SD_Snare", DrumGroup::Perc, 41, false, nullptr},
    {"Clap", "03_CP_Clap", DrumGroup::Perc, 42, false, "Clap"},
    {"Shake", "09_Shakers", DrumGroup::Shaker, 43, false, "Shaker"},
    {"T.Low", "06_TOM_Toms", DrumGroup::Tom, 44, false, nullptr},
    {"T.Mid", "06_TOM_Toms", DrumGroup::Tom, 45, false, nullptr},
    {"HDrum", "10_Hand_Drums", DrumGroup::Perc, 46, false, nullptr},
    {"Hat", "04_CH_Closed_Hat", DrumGroup::Hat, 47, false, nullptr},
    {"FX-A", "11_FX_SFX", DrumGroup::Fx, 48, false, nullptr},
    {"Pop", "03_CP_Clap", DrumGroup::Perc, 49, false, "Snap"},
    {"T.High", "06_TOM_Toms", DrumGroup::Tom, 50, false, nullptr},
    {"O.Hat", "05_OH_Open_Hat", DrumGroup::OpenHat, 51, false, nullptr},
}};

constexpr bool isDrumPad(int pad) noexcept
{
    return pad >= 0 && pad < numDrumPads;
}
} // namespace quelto
