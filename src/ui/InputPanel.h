#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QueltoAudioEngine;
struct QueltoAudioState;

// A rotary dial without a text box, in the panel's colours.
class CustomDial : public juce::Slider
{
public:
    CustomDial();
};

// The MIC page: player 1's first input gain, monitoring, and mic reverb size and mix. The drums, melody and
// bass sections exist but are never shown.
class InputPanel : public juce::Component
{
public:
    InputPanel();
    void resized() override;

    struct MicSection : juce::Component
    {
        MicSection();
        void resized() override;

        CustomDial gainDial;
        juce::Slider reverbSizeKnob, reverbMixKnob;
        juce::Label gainLabel{{}, "GAIN"}, reverbSizeLabel{{}, "REV SIZE"}, reverbMixLabel{{}, "REV MIX"};
        juce::TextButton monitorButton{"MONITOR: OFF"};
    };

    struct PlaceholderSection : juce::Component
    {
        explicit PlaceholderSection(const juce::String& text);
        void resized() override { label.setBounds(getLocalBounds()); }
        juce::Label label;
    };

    MicSection mic;
    PlaceholderSection drums{"DRUMS CONTENT COMING SOON"};
    PlaceholderSection melody{"MELODY CONTENT COMING SOON"};
    PlaceholderSection bass{"BASS CONTENT COMING SOON"};
};

// Joins the MIC page to the shared state. The controls show the state as it stands, without notification,
// from the start and at every refresh, so building the editor changes nothing and a client's gain or reverb
// shows here too; only a user's move of a control writes.
class InputTabController
{
public:
    InputTabController(InputPanel& panel, QueltoAudioEngine& engine, QueltoAudioState& state);
    void attachCallbacks();
    // The editor's tick: the gain dial and the reverb knobs follow player 1's values.
    void updateVisuals();

    static double gainForDecibels(double dB);
    // The dial's position for a linear gain: -60 dB for silence, within the dial's range.
    static double decibelsForGain(float gain);

private:
    InputPanel& panel;
    QueltoAudioEngine& engine;
    QueltoAudioState& state;
};
