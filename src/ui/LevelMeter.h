#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small bar meter fed one linear peak per display tick: the bar rises at once and falls smoothly, and a
// marker holds the peak and lets it sink slowly. Message thread only.
class LevelMeter : public juce::Component
{
public:
    LevelMeter() = default;

    void setLevel(float x);
    static juce::Colour getColourForLevel(float x);
    void paint(juce::Graphics& g) override;

    float level = 0.0f;
    float peak = 0.0f;
    float peakFallPerUpdate = 0.005f;
    // True: the bar grows from the left; false: from the bottom.
    bool horizontal = true;
};
