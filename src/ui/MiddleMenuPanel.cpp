/*
 * Implements the tab bar and the picker for the input mode. A click changes a button's toggle and
 * is reported through a callback if one is set, while the show and toggle methods change the
 * display silently. That split lets the owner mirror the shared state here without the change
 * coming back as a user's request. The position of a name in modeNames is its mode number, for the
 * first tab's text as well as for the picker's buttons.
 */
#include "ui/MiddleMenuPanel.h"

namespace
{
constexpr int tabRadioGroup = 1234;
const char* const tabNames[] = {"MIC", "FX", "MOD", "MIXER"};
const char* const modeNames[] = {"MIC", "DRUMS", "MELODY", "BASS"};
const juce::Colour accent{0xFF00CC66}, panelColour{0xFF1A1A2E};
} // namespace

MiddleMenuPanel::MiddleMenuPanel()
{
    setBufferedToImage(true);
    inputButton.onClick = [this] {
        if (onInputButtonClicked)
            onInputButtonClicked();
    };
    addAndMakeVisible(inputButton);
    for (int t = 0; t < int(tabs.size()); ++t)
    {
        auto& button = tabs[size_t(t)];
        button.setButtonText(tabNames[t]);
        button.setClickingTogglesState(true);
        button.setRadioGroupId(tabRadioGroup, juce::dontSendNotification);
        button.setColour(juce::TextButton::buttonColourId, panelColour);
        button.setColour(juce::TextButton::buttonOnColourId, accent);
        // The radio group also "clicks" the tab it turns off; only the tab turned on counts.
        button.onClick = [this, t] {
            // activeTab is set before the callback runs, so a listener that asks for the active
            // tab gets the new one. Clicking the current tab again reports nothing.
            if (!tabs[size_t(t)].getToggleState() || t == activeTab)
                return;
            activeTab = t;
            if (onTabChanged)
                onTabChanged(Tab(t));
        };
        addAndMakeVisible(button);
    }
    // Matches activeTab, which starts at 0, and sends no notification.
    tabs[0].setToggleState(true, juce::dontSendNotification);
}

// A number outside 0 to 3 gives a neutral text instead of reading past the table.
juce::String MiddleMenuPanel::textForInputMode(InputMode mode)
{
    return mode >= 0 && mode < 4 ? modeNames[mode] : "INPUT";
}

void MiddleMenuPanel::showInputMode(InputMode mode)
{
    inputMode = mode;
    tabs[0].setButtonText(textForInputMode(mode));
}

void MiddleMenuPanel::setInputMode(InputMode mode)
{
    showInputMode(mode);
    if (onInputModeChanged)
        onInputModeChanged(mode);
}

void MiddleMenuPanel::setToggleState(Tab tab)
{
    for (int t = 0; t < int(tabs.size()); ++t)
        tabs[size_t(t)].setToggleState(t == int(tab), juce::dontSendNotification);
}

void MiddleMenuPanel::resized()
{
    auto area = getLocalBounds();
    // The input button is a square as high as the bar. In a bar of 500 by 40 it takes 40 pixels
    // and each tab gets 115; a remainder of the division stays empty at the right.
    inputButton.setBounds(area.removeFromLeft(std::min(area.getWidth(), area.getHeight())));
    const int width = area.getWidth() / int(tabs.size());
    for (auto& button : tabs)
        button.setBounds(area.removeFromLeft(width));
}

SelectionOverlay::SelectionOverlay()
{
    for (int m = 0; m < int(buttons.size()); ++m)
    {
        auto& button = buttons[size_t(m)];
        button.setButtonText(modeNames[m]);
        // Reports the mode only; closing the picker and storing the choice are left to the
        // listener.
        button.onClick = [this, m] {
            if (onModeSelected)
                onModeSelected(m);
        };
        addAndMakeVisible(button);
    }
}

void SelectionOverlay::paint(juce::Graphics& g)
{
    g.fillAll(panelColour.withAlpha(0.95f));
    g.setColour(accent);
    g.drawRect(getLocalBounds(), 1);
}

void SelectionOverlay::resized()
{
    auto area = getLocalBounds();
    const int width = area.getWidth() / int(buttons.size());
    for (auto& button : buttons)
        button.setBounds(area.removeFromLeft(width));
}
