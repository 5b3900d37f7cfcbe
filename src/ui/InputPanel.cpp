/*
 * Connects the controls of the MIC page to player 1's values in the shared state, in both
 * directions. A user's move runs a callback that stores the value at once, while updateVisuals
 * reads the state back and moves the controls without notification, so the two directions cannot
 * feed each other. attachCallbacks sets the ranges and callbacks and then shows the state for the
 * first time. Gain is linear in the state and in decibels on the dial, and two static functions
 * convert between them.
 */
#include "ui/InputPanel.h"

#include "core/QueltoAudioState.h"

#include <cmath>

namespace
{
constexpr int margin = 20;
constexpr double minGainDb = -60.0, maxGainDb = 12.0, gainStepDb = 0.1;
constexpr double knobStep = 0.01;
// Player 1 and its first input.
constexpr int player = 0, firstInput = 0;
const juce::Colour accent{0xFF00CC66};

// Player 1's reverb settings for the algorithm it uses now.
QueltoAudioState::ReverbParameters& reverbParameters(QueltoAudioState& state)
{
    // Looked up again at each call, so a knob edits the algorithm in use at that moment. The limit
    // keeps an algorithm number out of range from indexing past the parameter sets.
    auto& reverb = state.reverb[player];
    return reverb.params[size_t(
        juce::jlimit(0, QueltoAudioState::ReverbState::numAlgorithms - 1, reverb.algorithm.load()))];
}

void makeKnob(juce::Slider& knob)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 18);
}
} // namespace

CustomDial::CustomDial()
{
    setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    setTextValueSuffix(" dB");
    setColour(juce::Slider::rotarySliderFillColourId, accent);
    setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xFF2A2A3A));
}

InputPanel::MicSection::MicSection()
{
    makeKnob(reverbSizeKnob);
    makeKnob(reverbMixKnob);
    for (auto* label : {&gainLabel, &reverbSizeLabel, &reverbMixLabel})
    {
        label->setJustificationType(juce::Justification::centred);
        label->setFont(juce::FontOptions(12.0f, juce::Font::bold));
        addAndMakeVisible(*label);
    }
    // The casts give the list one element type; without them the loop would not compile.
    for (juce::Component* control :
         {static_cast<juce::Component*>(&gainDial), static_cast<juce::Component*>(&reverbSizeKnob),
          static_cast<juce::Component*>(&reverbMixKnob), static_cast<juce::Component*>(&monitorButton)})
        addAndMakeVisible(*control);
}

void InputPanel::MicSection::resized()
{
    auto area = getLocalBounds();
    // At a height of 300 the knobs take 180 + 20 = 200 pixels, the 20 being the height of the
    // labels above them, and the button is centred in the remaining 100.
    auto knobs = area.removeFromTop(int(area.getHeight() * 0.6f) + 20);
    const int third = knobs.getWidth() / 3;
    const std::pair<juce::Label*, juce::Component*> pairs[] = {
        {&gainLabel, &gainDial}, {&reverbSizeLabel, &reverbSizeKnob}, {&reverbMixLabel, &reverbMixKnob}};
    for (const auto& [label, knob] : pairs)
    {
        auto column = knobs.removeFromLeft(third);
        label->setBounds(column.removeFromTop(20));
        knob->setBounds(column);
    }
    monitorButton.setBounds(
        area.withSizeKeepingCentre(area.getWidth() * 2 / 5, std::min(area.getHeight(), 40)));
}

InputPanel::PlaceholderSection::PlaceholderSection(const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(label);
}

InputPanel::InputPanel()
{
    addAndMakeVisible(mic);
    // Added as a child but left invisible, unlike the section above.
    addChildComponent(drums);
    addChildComponent(melody);
    addChildComponent(bass);
}

void InputPanel::resized()
{
    const auto area = getLocalBounds().reduced(margin);
    // All sections share one area, so at most one can sensibly be visible at a time.
    for (juce::Component* section :
         {static_cast<juce::Component*>(&mic), static_cast<juce::Component*>(&drums),
          static_cast<juce::Component*>(&melody), static_cast<juce::Component*>(&bass)})
        section->setBounds(area);
}

InputTabController::InputTabController(InputPanel& inputPanel, QueltoAudioEngine& audioEngine,
                                       QueltoAudioState& sharedState)
    : panel(inputPanel), engine(audioEngine), state(sharedState)
{
}

// 0 dB gives 1, -20 dB gives 0.1 and 12 dB about 3.98. Exact zero needs -100 dB or less, which
// lies below the dial's range.
double InputTabController::gainForDecibels(double dB)
{
    return dB <= -100.0 ? 0.0 : std::pow(10.0, dB / 20.0);
}

void InputTabController::attachCallbacks()
{
    auto& mic = panel.mic;
    auto& gain = state.inputGains[player][firstInput];

    // The range is set before the callback, so fitting the dial to it cannot write to the state.
    mic.gainDial.setRange(minGainDb, maxGainDb, gainStepDb);
    // The lambda refers to the gain in the shared state and to the dial itself, so the state must
    // live as long as the dial can change.
    mic.gainDial.onValueChange = [&gain, &dial = mic.gainDial] {
        gain.store(float(gainForDecibels(dial.getValue())));
    };

    mic.monitorButton.setClickingTogglesState(true);
    mic.monitorButton.setColour(juce::TextButton::buttonOnColourId, accent);
    mic.monitorButton.onClick = [this, &button = mic.monitorButton] {
        // The click has already toggled the button, so this is the new setting.
        const bool on = button.getToggleState();
        state.monitorOn[player].store(on);
        button.setButtonText(on ? "MONITOR: ON" : "MONITOR: OFF");
    };

    mic.reverbSizeKnob.setRange(0.0, 1.0, knobStep);
    mic.reverbSizeKnob.onValueChange = [this, &knob = mic.reverbSizeKnob] {
        reverbParameters(state).size.store(float(knob.getValue()));
    };
    mic.reverbMixKnob.setRange(0.0, 1.0, knobStep);
    mic.reverbMixKnob.onValueChange = [this, &knob = mic.reverbMixKnob] {
        reverbParameters(state).mix.store(float(knob.getValue()));
    };

    // Comes after the ranges are set, because a slider limits the values it is given to its range.
    updateVisuals();
}

double InputTabController::decibelsForGain(float gain)
{
    // A gain of 0 has no logarithm and is handled apart. 0.5 gives about -6.02 dB; 0.0001 would be
    // -80 and stops at -60, and 4.5 would be 13.06 and stops at 12.
    return gain > 0.0f ? juce::jlimit(minGainDb, maxGainDb, 20.0 * std::log10(double(gain))) : minGainDb;
}

void InputTabController::updateVisuals()
{
    // A control moves only when the state lies more than half its step away, so that the value a user has
    // just set, rounded to the step, stays where it is.
    const auto follow = [](juce::Slider& control, double value, double step) {
        // With a step of 0.1, a dial at -6.0 stays put for a gain of 0.5, which is -6.02 dB, but
        // moves if it stood at -5.9.
        if (std::abs(control.getValue() - value) > step / 2.0)
            control.setValue(value, juce::dontSendNotification);
    };
    auto& mic = panel.mic;
    follow(mic.gainDial, decibelsForGain(state.inputGains[player][firstInput].load()), gainStepDb);
    // After a change of algorithm this is another set of values, and the knobs move to it at the
    // next call.
    auto& reverb = reverbParameters(state);
    follow(mic.reverbSizeKnob, reverb.size.load(), knobStep);
    follow(mic.reverbMixKnob, reverb.mix.load(), knobStep);
}
