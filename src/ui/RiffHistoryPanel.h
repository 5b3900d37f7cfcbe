#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class Riff;
class RiffHistory;

// The riffs of the open jam as a row of cards, newest on the right, one thumbnail lane per layer slot. It
// polls the history's revision, so nothing has to notify it; a click on a card asks for that riff.
// Message thread only; the history is read under its lock, never held while a callback runs.
class RiffHistoryPanel : public juce::Component, private juce::Timer
{
public:
    struct RiffItem
    {
        juce::Uuid id;
        juce::Rectangle<float> bounds, targetBounds;
        std::vector<std::vector<float>> thumbnails;
    };

    class ContentComponent : public juce::Component, private juce::Timer
    {
    public:
        explicit ContentComponent(RiffHistoryPanel& owner);

        void updateItems();
        static std::vector<float> generateThumbnail(const juce::AudioBuffer<float>& buffer, int bins);
        const std::vector<RiffItem>& getItems() const noexcept { return items; }
        // One step of the slide animation; true while any card still moves.
        bool animateStep();

        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;

    private:
        void timerCallback() override;

        RiffHistoryPanel& panel;
        std::vector<RiffItem> items;
        int dragStartScreenX = 0, dragStartViewX = 0;
    };

    RiffHistoryPanel();
    ~RiffHistoryPanel() override;

    void setHistory(const RiffHistory* newHistory);
    // The revision check of the poll, run now.
    void pollHistory() { timerCallback(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void(const Riff&)> onRiffSelected;
    std::function<bool(const juce::Uuid&)> isRiffPlaying;

    juce::Viewport viewport;
    ContentComponent content{*this};
    const RiffHistory* history = nullptr;
    juce::Uuid selectedRiffId;
    int lastRevision = -1;
    int lastRiffCount = 0;

private:
    void timerCallback() override;
};
