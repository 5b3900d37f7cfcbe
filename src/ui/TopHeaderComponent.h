#pragma once

#include "ui/LevelMeter.h"

#include <atomic>
#include <functional>
#include <optional>

// The native top strip: "+" for a new blank riff, play/pause, the tempo (typed or dragged) and the
// output level. It reads the shared tempo and never writes it: a tempo typed or dragged here is only a
// request passed to onBpmChanged. Message thread only.
class TopHeaderComponent : public juce::Component
{
public:
    explicit TopHeaderComponent(std::atomic<double>& sharedBpm);

    void setTransportVisible(bool visible);
    void setPlayState(bool playing);
    void setLevel(float level) { levelMeter.setLevel(level); }
    // The text always shows the shared tempo; the argument only says that it changed.
    void setBpm(double) { bpmDisplay.updateText(); }

    void paint(juce::Graphics&) override {}
    void resized() override;

    // The tempo a typed entry asks for, or nothing when it is not a number from 40 to 240.
    static std::optional<double> parseTypedBpm(const juce::String& text);

    std::function<void()> onNewRiff;
    std::function<void(bool)> onPlayStateChanged;
    std::function<void(double)> onBpmChanged;

    class BpmDisplay : public juce::Label
    {
    public:
        explicit BpmDisplay(TopHeaderComponent& owner);
        void updateText();
        void mouseDrag(const juce::MouseEvent& e) override;

    private:
        TopHeaderComponent& header;
    };

    std::atomic<double>& bpm;
    juce::TextButton addButton{"+"};
    juce::TextButton playButton{"PAUSE"};
    BpmDisplay bpmDisplay{*this};
    // Fed every tick but never a child, so it is never painted.
    LevelMeter levelMeter;
};
