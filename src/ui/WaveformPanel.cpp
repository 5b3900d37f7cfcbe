/*
 * Draws one mirrored waveform per section length and turns clicks into section triggers. Setters
 * and updateWaveform only mark the strips stale; the next paint calls refreshSections, which
 * replaces sectionData, including values given to setSectionData. lengths and sectionData run in
 * parallel, so an index means the same strip in both.
 */
#include "ui/WaveformPanel.h"

#include "engine/QueltoAudioEngine.h"
#include "engine/retro/SectionStrips.h"

#include <algorithm>

namespace
{
constexpr int highlightMs = 150;
}

WaveformPanel::WaveformPanel()
{
    // Holds because paint fills the whole area before it can return early.
    setOpaque(true);
}

void WaveformPanel::setActiveLengths(std::vector<float> newLengths)
{
    if (newLengths.empty())
        newLengths = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f};
    std::sort(newLengths.begin(), newLengths.end(), std::greater<>());
    lengths = std::move(newLengths);
    // paint indexes sectionData by position in lengths, so both must change size together.
    sectionData.assign(lengths.size(), {});
    highlightedSection = -1;
    stale = source != nullptr;
    repaint();
}

void WaveformPanel::setBPM(double newBpm)
{
    // Does not move the strips, which are cut by the sourceBpm given to updateWaveform.
    bpm = newBpm > 1.0 ? newBpm : 120.0;
    repaint();
}

void WaveformPanel::setSampleRate(double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    stale = source != nullptr;
    repaint();
}

void WaveformPanel::setSectionData(int index, const std::vector<float>& values)
{
    if (index < 0 || index >= int(sectionData.size()))
        return;
    sectionData[size_t(index)] = values;
    repaint();
}

void WaveformPanel::updateWaveform(QueltoAudioEngine& engine, double tempo)
{
    // Only the address is kept, so the buffer must outlive later paints.
    source = &engine.getPlayerRetro(0);
    sourceBpm = tempo;
    stale = true;
    repaint();
}

void WaveformPanel::refreshSections()
{
    // Cleared before the checks: with unusable input, paint does not try again until something
    // marks the strips stale.
    stale = false;
    if (source == nullptr || sampleRate <= 0.0 || lengths.empty() || sourceBpm <= 0.0)
        return;
    const int strips = int(lengths.size());
    // One bin per pixel of a strip: 700 pixels over 7 strips give 100. A panel narrower than its
    // strip count gets 1 rather than 0.
    const int bins = getWidth() < 2 || getWidth() < strips ? 1 : getWidth() / strips;
    // The third argument is samples per bar of four beats: at 120 BPM and 44100 Hz, 0.5 * 44100 *
    // 4 = 88200.
    sectionData = sectionStrips(*source, lengths, 60.0 / sourceBpm * sampleRate * 4.0, bins);
}

void WaveformPanel::triggerSection(int index)
{
    if (index < 0 || index >= int(lengths.size()))
        return;
    highlightedSection = index;
    // Restarts a running timer, so a second click gets the full highlight time.
    startTimer(highlightMs);
    repaint();
    if (onSectionTriggered)
        onSectionTriggered(lengths[size_t(index)]);
}

void WaveformPanel::mouseDown(const juce::MouseEvent& e)
{
    const int strips = int(lengths.size());
    if (getWidth() <= 0 || strips == 0)
        return;
    const int stripWidth = std::max(getWidth() / strips, 1);
    // The division drops the remainder: with 705 pixels and 7 strips, x = 704 gives 7, which is
    // held to the last strip, 6.
    triggerSection(juce::jlimit(0, strips - 1, e.x / stripWidth));
}

void WaveformPanel::timerCallback()
{
    // The timer repeats by nature; stopping it here makes it fire once per trigger.
    stopTimer();
    highlightedSection = -1;
    repaint();
}

juce::String WaveformPanel::labelForLength(float bars)
{
    if (std::abs(bars - 0.25f) <= 0.001f)
        return "1/4";
    if (std::abs(bars - 0.5f) <= 0.001f)
        return "1/2";
    // Whole lengths lose their decimal, so 8 shows as "8" while 1.5 stays "1.5".
    return juce::String(bars, 1).replace(".0", "");
}

void WaveformPanel::paint(juce::Graphics& g)
{
    if (stale)
        refreshSections();

    const float w = float(getWidth()), h = float(getHeight());
    g.setGradientFill(
        juce::ColourGradient::vertical(juce::Colour(0xFF0F0F23), 0.0f, juce::Colour(0xFF080814), h));
    g.fillAll();
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRect(0.0f, 0.0f, w, 1.0f);

    const int strips = int(lengths.size());
    if (h < 40.0f || strips == 0)
        return;
    const float stripWidth = w / float(strips);
    const float mid = h / 2.0f, amplitude = 0.45f * h;

    for (int i = 0; i < strips; ++i)
    {
        const float x = stripWidth * float(i);
        const auto& values = sectionData[size_t(i)];
        if (i > 0)
        {
            g.setColour(juce::Colours::white.withAlpha(0.12f));
            for (float y = 0.0f; y < h; y += 8.0f)
                g.fillRect(x, y, 1.0f, std::min(4.0f, h - y));
        }

        g.setColour(juce::Colours::white.withAlpha(values.empty() ? 0.15f : 0.7f));
        g.setFont(juce::FontOptions(16.5f, juce::Font::bold));
        g.drawText(labelForLength(lengths[size_t(i)]), juce::Rectangle<int>(int(x), 4, int(stripWidth), 20),
                   juce::Justification::centred);

        if (i == highlightedSection)
        {
            g.setColour(juce::Colours::white.withAlpha(0.12f));
            g.fillRect(x, 0.0f, stripWidth, h);
        }

        if (values.empty())
            continue;
        // Five values have four gaps, so a 100 pixel strip steps by 25 and ends on its right edge.
        // A single value would divide by zero without the lower bound of 1.
        const float step = stripWidth / float(std::max<size_t>(values.size() - 1, 1));
        juce::Path top, shape;
        for (size_t j = 0; j < values.size(); ++j)
        {
            const float px = x + float(j) * step;
            // With h = 100, mid is 50 and amplitude 45, so a value of 1 reaches y = 5 and 0 stays
            // on the centre line.
            const float py = mid - juce::jlimit(0.0f, 1.0f, values[j]) * amplitude;
            j == 0 ? top.startNewSubPath(px, py) : top.lineTo(px, py);
        }
        shape = top;
        // Walks back from right to left along the mirrored lower edge, so that closing the path
        // encloses the body. top stays open and is stroked alone below.
        for (size_t j = values.size(); j-- > 0;)
            shape.lineTo(x + float(j) * step, mid + juce::jlimit(0.0f, 1.0f, values[j]) * amplitude);
        shape.closeSubPath();
        g.setGradientFill(
            juce::ColourGradient::vertical(juce::Colour(0xFF00CC66).withAlpha(0.75f), mid - amplitude,
                                           juce::Colour(0xFF007744).withAlpha(0.45f), mid + amplitude));
        g.fillPath(shape);
        g.setColour(juce::Colour(0xFF00FF88).withAlpha(0.6f));
        g.strokePath(top, juce::PathStrokeType(1.1f));
    }

    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.fillRect(0.0f, mid, w, 1.0f);
}
