#pragma once

#include "ui/LevelMeter.h"

#include <array>
#include <functional>
#include <vector>

class QueltoAudioEngine;
class RiffHistory;
struct QueltoAudioState;

// The choice of loop lengths offered for section capture, in bars.
class LoopLengthSelector : public juce::Component
{
public:
    static constexpr std::array<float, 10> lengths{0.25f, 0.5f, 1.0f, 2.0f, 3.0f,
                                                   4.0f,  5.0f, 6.0f, 7.0f, 8.0f};

    LoopLengthSelector();
    // Turns on exactly the buttons whose lengths are listed, without notification.
    void showLengths(const std::vector<float>& active);
    std::vector<float> selectedLengths() const;
    juce::TextButton& button(size_t index) { return buttons[index]; }

    void resized() override;

    std::function<void(std::vector<float>)> onChange;

private:
    juce::Label label{{}, "Loop lengths"};
    std::array<juce::TextButton, lengths.size()> buttons;
};

// One layer's strip: mute, fader and meter.
class MixChannel : public juce::Component
{
public:
    explicit MixChannel(int layer);

    // The fader runs 0..1 with unity at 0.7 and +6 dB at the top.
    static float gainForPosition(double position);
    static double positionForGain(float gain);

    void resized() override;

    std::function<void(int, bool)> onMuteChanged;
    std::function<void(int, float)> onVolumeChanged;

    const int layer;
    juce::TextButton muteButton;
    juce::Slider fader{juce::Slider::LinearVertical, juce::Slider::NoTextBox};
    LevelMeter meter;
};

// Player 1's mixer page. Message thread only.
class MixerPanel : public juce::Component
{
public:
    static constexpr int numChannels = 8;

    MixerPanel();

    // For the bindings that mirror a remote change: the switch follows, nothing is sent.
    void showQuantize(bool on);
    void showMetronome(bool on);

    void resized() override;

    std::function<void(bool)> onQuantizeChanged, onMetronomeChanged;
    std::function<void()> onSetupClicked, onCommitMix;
    std::function<void(std::vector<float>)> onLengthsChanged;
    std::function<void(int)> onKeyChanged, onScaleChanged;
    std::function<void(int, bool)> onMuteChanged;
    std::function<void(int, float)> onVolumeChanged;

    juce::TextButton quantizeButton{"QUANTIZE"}, metronomeButton{"METRONOME"}, setupButton{"Setup"};
    juce::ComboBox keyBox, scaleBox;
    LoopLengthSelector loopLengths;
    std::array<std::unique_ptr<MixChannel>, numChannels> channels;
    juce::TextButton commitButton{"Commit Mix"};
};

// Joins the mixer page to the shared state and the riff playback. Every control shows the state as it
// stands, without notification, from the start and at every refresh: building the editor changes no fader,
// key, scale or switch, and a client's change shows here too.
class MixerTabController
{
public:
    MixerTabController(MixerPanel& panel, QueltoAudioEngine& engine, QueltoAudioState& state);

    void attachCallbacks(std::function<void(std::vector<float>)> onLengthsChanged,
                         std::function<void(int)> onKeyChanged, std::function<void(int)> onScaleChanged,
                         std::function<void()> onCommitMix);
    // The 60 Hz refresh: input lock-out, the controls that follow the state and, while player 1 is on this
    // page, the channel strips.
    void updateVisuals(const RiffHistory& history);

private:
    // Switches, faders, mute buttons, key and scale show the state, whoever changed it, without notification.
    void followState();

    MixerPanel& panel;
    QueltoAudioEngine& engine;
    QueltoAudioState& state;
};
