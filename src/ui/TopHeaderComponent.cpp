/*
 * Links the transport controls to callbacks and lays them out against the right edge. Presses and
 * typed or dragged tempos go out through the callbacks; the outcome returns through setPlayState
 * and setBpm, which update the controls silently so that no report comes back as a new request.
 * The tempo text is rebuilt from the shared value, not from what was typed.
 */
#include "ui/TopHeaderComponent.h"

namespace
{
constexpr double minBpm = 40.0, maxBpm = 240.0;
}

TopHeaderComponent::TopHeaderComponent(std::atomic<double>& sharedBpm) : bpm(sharedBpm)
{
    addButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF2A2A4A).withAlpha(0.8f));
    playButton.setClickingTogglesState(true);
    playButton.setToggleState(true, juce::dontSendNotification);
    playButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF2A2A4A));
    playButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFF00CC66));
    levelMeter.horizontal = true;

    addButton.onClick = [this] {
        if (onNewRiff)
            onNewRiff();
    };
    playButton.onClick = [this] {
        if (onPlayStateChanged)
            onPlayStateChanged(playButton.getToggleState());
    };
    bpmDisplay.onTextChange = [this] {
        if (const auto requested = parseTypedBpm(bpmDisplay.getText()); requested && onBpmChanged)
            onBpmChanged(*requested);
        // Runs after a refused entry too, so typing 300 puts the shared tempo back on show.
        bpmDisplay.updateText();
    };

    addAndMakeVisible(bpmDisplay);
    addAndMakeVisible(playButton);
    addAndMakeVisible(addButton);
    bpmDisplay.updateText();
}

std::optional<double> TopHeaderComponent::parseTypedBpm(const juce::String& text)
{
    // Text without a number, such as "fast", reads as 0 and fails the range check; "128.5 BPM"
    // gives 128.5.
    const auto number = text.removeCharacters(" BPMbpm").getDoubleValue();
    if (number < minBpm || number > maxBpm)
        return std::nullopt;
    return number;
}

void TopHeaderComponent::setTransportVisible(bool visible)
{
    addButton.setVisible(visible);
    playButton.setVisible(visible);
    bpmDisplay.setVisible(visible);
    // resized() skips hidden controls, so showing them needs a fresh layout here.
    resized();
}

void TopHeaderComponent::setPlayState(bool playing)
{
    playButton.setToggleState(playing, juce::dontSendNotification);
    playButton.setButtonText(playing ? "PAUSE" : "PLAY");
}

void TopHeaderComponent::resized()
{
    if (!addButton.isVisible())
        return;
    // Cut from the right: in a strip 400 wide, "+" gets 360 to 400, play 280 to 360 and the tempo
    // 180 to 280.
    auto strip = getLocalBounds().removeFromTop(std::min(getHeight(), 40));
    addButton.setBounds(strip.removeFromRight(40).reduced(2, 5));
    playButton.setBounds(strip.removeFromRight(80).reduced(2, 5));
    bpmDisplay.setBounds(strip.removeFromRight(100));
}

TopHeaderComponent::BpmDisplay::BpmDisplay(TopHeaderComponent& owner) : header(owner)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    // A double click opens the editor, and losing focus keeps the typed text.
    setEditable(false, true, false);
    setJustificationType(juce::Justification::centred);
    setFont(juce::FontOptions(20.0f, juce::Font::bold));
    setColour(juce::Label::textColourId, juce::Colours::white);
}

void TopHeaderComponent::BpmDisplay::updateText()
{
    setText(juce::String(header.bpm.load(), 1) + " BPM", juce::dontSendNotification);
}

void TopHeaderComponent::BpmDisplay::mouseDrag(const juce::MouseEvent& e)
{
    juce::Label::mouseDrag(e);
    if (isBeingEdited() || !header.onBpmChanged)
        return;
    // Screen y grows downwards, so 10 pixels up asks for 2 BPM more.
    const float increment = -float(e.getDistanceFromDragStartY()) * 0.2f;
    header.onBpmChanged(header.bpm.load() + double(increment));
}
