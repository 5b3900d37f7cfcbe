#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace quelto
{
struct WholeFlac
{
    juce::AudioBuffer<float> buffer; // every channel the file holds
    double sampleRate = 0.0;
};

// Decodes every frame of a FLAC file through the codec library itself, which reports what the framework's
// reader hides: a file cut short or garbled decodes as silence there, and fails here. Gives why the file is
// unreadable (for a log line), or an empty string when `out` holds its audio. Any thread but the audio
// thread.
juce::String decodeWholeFlac(const juce::File& file, WholeFlac& out);
} // namespace quelto
