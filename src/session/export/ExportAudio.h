#pragma once

#include "core/Riff.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// What both exports share: bringing a layer to the export tempo, writing WAV files that are checked, and
// turning names into file names that stay inside their folder.
namespace quelto::exporting
{
// The layer at `exportBpm`: linearly interpolated to its new length when its own tempo differs.
juce::AudioBuffer<float> resampleToTempo(const juce::AudioBuffer<float>& layer, double layerBpm,
                                         double exportBpm);

// The tempo a layer was recorded at, 120 when unknown.
double layerTempo(const Riff& riff, int slot);

// Writes a 24-bit WAV file whole through a temporary file; false on any failure.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// `text` with path separators and control characters replaced by "_", so it names one file.
juce::String asFileName(const juce::String& text);
} // namespace quelto::exporting
