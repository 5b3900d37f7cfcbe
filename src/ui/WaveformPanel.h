#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class QueltoAudioEngine;
class RetrospectiveBuffer;

// Player 1's recent input as a row of strips, one per section length in bars, longest first, that
// partition the recent past; a click on a strip asks for a capture of that many bars.
//
// The editor ticks updateWaveform 60 times a second, but the strips are read from the retrospective
// buffer only when they are painted, so a hidden panel costs nothing. Message thread only.
class WaveformPanel : public juce::Component, private juce::Timer
{
public:
    WaveformPanel();

    void setActiveLengths(std::vector<float> newLengths);
    void setBPM(double newBpm);
    void setSampleRate(double rate);
    void setSectionData(int index, const std::vector<float>& values);
    // Names the source and tempo of the strips; they are read from it when next painted.
    void updateWaveform(QueltoAudioEngine& engine, double sourceBpm);
    // Reads the strips from the source named by updateWaveform now.
    void refreshSections();
    void triggerSection(int index);

    const std::vector<float>& getLengths() const noexcept { return lengths; }
    const std::vector<std::vector<float>>& getSectionData() const noexcept { return sectionData; }
    int getHighlightedSection() const noexcept { return highlightedSection; }
    double getBPM() const noexcept { return bpm; }
    double getSampleRate() const noexcept { return sampleRate; }

    static juce::String labelForLength(float bars);

    void mouseDown(const juce::MouseEvent& e) override;
    void resized() override { repaint(); }
    void paint(juce::Graphics& g) override;

    std::function<void(float bars)> onSectionTriggered;

private:
    void timerCallback() override;

    std::vector<float> lengths{16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f};
    std::vector<std::vector<float>> sectionData = std::vector<std::vector<float>>(7);
    int highlightedSection = -1;
    double bpm = 120.0;
    double sampleRate = 44100.0;

    const RetrospectiveBuffer* source = nullptr;
    double sourceBpm = 120.0;
    bool stale = false;
};
