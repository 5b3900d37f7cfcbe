#pragma once

#include <juce_core/juce_core.h>

namespace quelto::dsp
{
// What each of a mega pad slot's eight knobs does, by the slot's type: always eight labels, knob 0 first,
// empty where a knob does nothing named. Any thread.
juce::StringArray knobLabelsForSlot(int slot);
} // namespace quelto::dsp
