#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class InputPanel;
class QueltoAudioEngine;
struct QueltoAudioState;

// The MOD page: the eight knobs of the mega pad slot touched last, each shown only while its label names
// what it does, with reset, save and copy buttons. Message thread only.
class ModPanel : public juce::Component
{
public:
    static constexpr int numKnobs = 8;

    struct KnobWithLabel
    {
        KnobWithLabel();
        bool isMapped() const;

        juce::Slider knob{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
        juce::Label label{{}, "Unmapped"};
    };

    ModPanel();

    // Knob 0..7; any other index is ignored.
    void setKnobValue(int knob, float value, juce::NotificationType notification);
    void setKnobLabel(int knob, const juce::String& text);
    // "MOD: " and the name in capitals.
    void setTitle(const juce::String& name);
    juce::String getTitle() const { return title.getText(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onReset, onSave, onClose;
    std::function<void(int knob, float value)> onKnobChanged;

    juce::TextButton resetButton{"RESET"}, saveButton{"SAVE"}, closeButton{"X"};
    juce::Label title{{}, "LAST TOUCHED: NONE"};
    std::vector<std::unique_ptr<KnobWithLabel>> knobs;
};

// Joins the MOD page to the knob values of the mega pad slots. It follows player 1's last touch: the knobs
// write into the slot that player 1 touched last and publish the pads; reset re-centres that pad; save
// stores all 24 slots as the user's defaults. While it is open the page follows the state, writing nothing:
// a touch, a layer selection or a knob turned by any client shows at the next refresh. Message thread only.
class ModTabController
{
public:
    ModTabController(ModPanel& panel, InputPanel& micPanel, QueltoAudioEngine& engine,
                     QueltoAudioState& state);

    void attachCallbacks();
    // The title, labels and knob values from the state, without notification.
    void updateLabels();
    // The 60 Hz refresh: input lock-out after a client command, and the page following the state.
    void updateVisuals();

    static juce::StringArray knobLabelsForSlot(int slot);

    void handleKnob(int knob, float value);
    void handleReset();
    void handleSave();
    static void handleCopy();

private:
    // The slot player 1 touched last, or -1 when its last touch was not a mega pad.
    int touchedSlot() const;
    void followKnobs(int slot);

    ModPanel& panel;
    InputPanel& micPanel;
    QueltoAudioEngine& engine;
    QueltoAudioState& state;
    int shownType = -1, shownPad = -1;
};
