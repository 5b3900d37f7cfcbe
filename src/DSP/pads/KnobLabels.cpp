/*
 * Looks up a slot's type in a static table of label rows and pads the result with empty strings to
 * eight. Types with the same labels share one row.
 */
#include "DSP/pads/KnobLabels.h"

#include "DSP/pads/MegaPads.h"

namespace quelto::dsp
{
namespace
{
struct TypeLabels
{
    std::vector<FXGridLayout::SlotType> types;
    std::vector<const char*> labels;
};

const std::vector<TypeLabels>& labelTable()
{
    using T = FXGridLayout;
    // A label's position in its row is the knob index, so new labels go at the end unless the
    // knobs themselves move.
    static const std::vector<TypeLabels> table{
        {{T::Lowpass, T::Highpass}, {"Drive", "LFO Rate", "LFO Depth", "Env Fllw", "Res Atten"}},
        {{T::Reverb}, {"Pre-Delay", "Damping", "Width", "Low Cut", "Freeze"}},
        {{T::Delay, T::DubDelay, T::Resonator}, {"Sync Mode", "Ping-Pong", "Damping", "Wow"}},
        {{T::Distort}, {"Asymmetry", "Post-Tone"}},
        {{T::Bitcrush}, {"Jitter", "Smooth"}},
        {{T::Ringmod}, {"LFO Rate", "LFO Depth", "Waveform"}},
        {{T::Flanger}, {"Cen Freq", "Feedback", "Mix"}},
        {{T::MultiComb}, {"Damping", "Detune", "Polarity"}},
        {{T::Scratch}, {"Wow Depth", "Flutter", "Inertia", "Stop Speed"}},
        {{T::PitchMod}, {"Fine Tune", "Glide", "Mix"}},
        {{T::TranceGate, T::Gate}, {"Swing", "Attack", "Release", "Mix"}},
        {{T::Stutter, T::GoTo}, {"Sync Mode", "Smooth", "Prob", "Decay"}},
        {{T::Reverse}, {"Wow Depth", "Flutter", "Inertia"}},
    };
    return table;
}
} // namespace

juce::StringArray knobLabelsForSlot(int slot)
{
    juce::StringArray labels;
    labels.ensureStorageAllocated(8);
    // A slot out of range, or a type without a row such as `PitchUp`, gets eight empty labels.
    // Slot 8 is `Distort`: two labels, then six empty ones. The search does not stop at a match,
    // so a type listed in two rows would get both sets.
    if (slot >= 0 && slot < numMegaSlots)
        for (const auto& row : labelTable())
            if (std::find(row.types.begin(), row.types.end(), FXGridLayout::slotType[size_t(slot)]) !=
                row.types.end())
                for (const char* label : row.labels)
                    labels.add(label);
    while (labels.size() < 8)
        labels.add({});
    return labels;
}
} // namespace quelto::dsp
