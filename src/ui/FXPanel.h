#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class QueltoAudioEngine;
struct QueltoAudioState;

// A mega pad: a rounded cell, lit while it is held.
class FXButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

// The 24 mega pads, four columns by six rows, each held with an XY gesture. A press opens a drag area three
// times the pad's size around it (moved inside the grid); the pointer's place in it is the pad's position,
// up being larger. The pitch, reverse, scratch and go-to pads are triggers: they always send the centre and
// open no area. Message thread only.
class UnifiedFXGrid : public juce::Component, private juce::Timer
{
public:
    static constexpr int numPads = 24, columns = 4;

    UnifiedFXGrid();
    ~UnifiedFXGrid() override;

    static bool isTriggerPad(int pad) noexcept;
    // A press or drag (down) or a release, from a pad's button or from the grid while a gesture is open.
    void handleMouseEvent(const juce::MouseEvent& event, bool down);

    void mouseDown(const juce::MouseEvent& e) override { handleMouseEvent(e, true); }
    void mouseDrag(const juce::MouseEvent& e) override { handleMouseEvent(e, true); }
    void mouseUp(const juce::MouseEvent& e) override { handleMouseEvent(e, false); }
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    std::array<std::unique_ptr<FXButton>, numPads> buttons;
    std::function<void(int pad, bool pressed, float x, float y)> onPadEvent;
    juce::Rectangle<int> dragArea;
    bool dragging = false;
    int activePad = -1;
    float padX = 0.5f, padY = 0.5f;
    bool needsRepaint = false;

private:
    int padOf(const juce::MouseEvent& event) const;
    void openGesture(int pad);
    void showToggles(int pad, bool down);
    void timerCallback() override;
};

// The eight layer buttons that choose which riff layers go through the effects bus.
class ZigzagLayerGrid : public juce::Component
{
public:
    static constexpr int numLayers = 8;

    ZigzagLayerGrid();

    // Shows a selection that the state already holds, without notification.
    void showSelection(uint8_t mask);
    uint8_t getSelectionMask() const;
    juce::TextButton& button(int layer) { return buttons[size_t(layer)]; }

    void resized() override;

    std::function<void(uint8_t mask)> onSelectionChanged;

private:
    std::array<juce::TextButton, numLayers> buttons;
};

// The FX page: the pad grid above the layer buttons.
class FXPanel : public juce::Component
{
public:
    FXPanel();
    void resized() override;

    std::function<void(int pad, bool pressed, float x, float y)> onPadEvent;
    UnifiedFXGrid padGrid;
    ZigzagLayerGrid layerGrid;
};

// Plays the mega pads from the FX page as player 1: each event updates the pad's record, steps the pitch or
// restarts the pad's effect on a new press, and publishes the pads for the audio thread's next block, all
// under the engine's pad writer lock that the players' pad commands take too. It takes no effects hold and
// records no pad owner. The layer buttons set every player's layer selection. Message thread only.
class FXTabController
{
public:
    FXTabController(FXPanel& panel, QueltoAudioEngine& engine, QueltoAudioState& state);

    // The layer buttons start from player 1's selection, without notification; nothing is written.
    void attachCallbacks(std::function<void()> afterPress);
    void handlePad(int pad, bool pressed, float x, float y);

private:
    void startEffect(int pad, float x);

    FXPanel& panel;
    QueltoAudioEngine& engine;
    QueltoAudioState& state;
    std::function<void()> afterPress;
};
