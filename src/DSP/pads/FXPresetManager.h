#pragma once

#include "DSP/pads/MegaPads.h"

#include <juce_core/juce_core.h>

namespace quelto::dsp
{
// The knob values of the 24 mega pad slots, saved to and loaded from "fx_defaults.json" in the documents
// folder. Message thread.
struct FXPresetManager
{
    static juce::File getSettingsFile();
    // Replaces the file whole; a failure is logged and leaves the old file.
    static void saveFXDefaults(const SlotParameterSet& slots);
    // Overwrites the knobs the file holds; a missing or malformed file changes nothing.
    static void loadFXDefaults(SlotParameterSet& slots);
};
} // namespace quelto::dsp
