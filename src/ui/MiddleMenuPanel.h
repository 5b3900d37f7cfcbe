#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The global input mode: 0 mic, 1 drums, 2 melody, 3 bass.
using InputMode = int;

// The native tab bar: an input button that opens the input-mode picker, then the four page tabs. The first
// tab names the current input mode. Message thread only.
class MiddleMenuPanel : public juce::Component
{
public:
    enum Tab
    {
        Mic = 0,
        FX = 1,
        Mod = 2,
        Mixer = 3
    };

    MiddleMenuPanel();

    void setInputMode(InputMode mode);
    // Shows a mode that the state already holds, without notification.
    void showInputMode(InputMode mode);
    // Moves the toggles only: neither the stored tab nor any callback changes.
    void setToggleState(Tab tab);
    static juce::String textForInputMode(InputMode mode);

    int getActiveTab() const noexcept { return activeTab; }
    int getInputMode() const noexcept { return inputMode; }
    juce::TextButton& tabButton(Tab tab) { return tabs[size_t(tab)]; }

    void resized() override;

    std::function<void(Tab)> onTabChanged;
    std::function<void(InputMode)> onInputModeChanged;
    std::function<void()> onInputButtonClicked;

private:
    juce::TextButton inputButton{"^"};
    std::array<juce::TextButton, 4> tabs;
    int activeTab = 0;
    int inputMode = 0;
};

// The input-mode picker that slides up over the pages.
class SelectionOverlay : public juce::Component
{
public:
    SelectionOverlay();

    juce::TextButton& modeButton(InputMode mode) { return buttons[size_t(mode)]; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void(InputMode)> onModeSelected;
    std::function<void()> onClose;

private:
    std::array<juce::TextButton, 4> buttons;
};
