/*
 * Turns a stream of linear levels into a rounded bar with a thin peak marker. setLevel updates the
 * two stored values and requests a repaint, and paint later reads them without changing them. The
 * speed of the fall therefore depends on how often setLevel is called, not on elapsed time.
 */
#include "ui/LevelMeter.h"

namespace
{
const juce::Colour green{0xFF00CC66}, amber{0xFFFFAA00}, red{0xFFFF0000};
}

void LevelMeter::setLevel(float x)
{
    // A higher value is taken at once. Otherwise each call closes 15 percent of the gap, so
    // silence after 1.0 gives 0.85, then 0.7225.
    level = x > level ? x : level * 0.85f + x * 0.15f;
    // With the default step of 0.005, a marker at 1.0 takes 200 silent calls to sink to 0, where
    // it stops.
    peak = x > peak ? x : std::max(peak - peakFallPerUpdate, 0.0f);
    repaint();
}

juce::Colour LevelMeter::getColourForLevel(float x)
{
    if (x > 0.9f)
        return red;
    if (x > 0.6f)
        return amber;
    return green;
}

void LevelMeter::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const juce::Rectangle<float> track(x + 2, y + 2, std::max(w - 4, 0.0f), std::max(h - 4, 0.0f));
    g.setColour(juce::Colour(0xFF1A1A2E));
    g.fillRoundedRectangle(track, 6.0f);
    g.setColour(juce::Colour(0xFF0D0D1A));
    g.drawRoundedRectangle(track, 6.0f, 1.0f);

    const juce::Rectangle<float> inner(x + 6, y + 6, std::max(w - 12, 0.0f), std::max(h - 12, 0.0f));
    // setLevel stores values above 1 as they come, so both are capped here to keep the drawing
    // inside the frame.
    const float v = juce::jlimit(0.0f, 1.0f, level);
    const float held = std::min(peak, 1.0f);
    if (horizontal)
    {
        const float length = inner.getWidth() * v;
        if (length > 0.0f)
        {
            const auto bar = inner.withWidth(length);
            // The gradient spans the filled part, not the whole frame, so its colours stretch and
            // shrink with the bar.
            juce::ColourGradient gradient(green, bar.getX(), 0.0f, red, bar.getRight(), 0.0f, false);
            gradient.addColour(0.6, amber);
            g.setGradientFill(gradient);
            g.fillRoundedRectangle(bar, 4.0f);
        }
        if (peak > 0.01f)
        {
            g.setColour(juce::Colours::white.withAlpha(0.8f));
            g.fillRect(inner.getX() + inner.getWidth() * held - 1.0f, inner.getY(), 2.0f, inner.getHeight());
        }
        return;
    }

    const float length = inner.getHeight() * v;
    if (length > 0.0f)
    {
        const auto bar = inner.withTop(inner.getBottom() - length);
        juce::ColourGradient gradient(green, 0.0f, bar.getBottom(), red, 0.0f, bar.getY(), false);
        gradient.addColour(0.6, amber);
        g.setGradientFill(gradient);
        g.fillRoundedRectangle(bar, 4.0f);
    }
    if (peak > 0.01f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.8f));
        g.fillRect(inner.getX(), inner.getBottom() - inner.getHeight() * held, inner.getWidth(), 2.0f);
    }
    if (track.getHeight() > 40.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.3f));
        g.setFont(juce::FontOptions(10.0f));
        const float left = x + 4, width = w - 8;
        g.drawText("0", juce::Rectangle<float>(left, inner.getY(), width, 12), juce::Justification::centred);
        // Half the height stands for a linear level of 0.5, which is about -6 dB.
        g.drawText("-6", juce::Rectangle<float>(left, inner.getBottom() - inner.getHeight() / 2, width, 12),
                   juce::Justification::centred);
    }
}
