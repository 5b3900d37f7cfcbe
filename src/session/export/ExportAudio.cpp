/*
 * Brings layers to the export tempo by linear interpolation, writes buffers as WAV files through a
 * temporary file, and makes names usable as file names. None of the functions keeps state between
 * calls, which lets the exporter call them from one thread per slot.
 */
#include "session/export/ExportAudio.h"

#include "platform/SafeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace quelto::exporting
{
namespace
{
constexpr double sameTempo = 0.0001;
constexpr int bitsPerSample = 24;
} // namespace

juce::AudioBuffer<float> resampleToTempo(const juce::AudioBuffer<float>& layer, double layerBpm,
                                         double exportBpm)
{
    // Source samples consumed per output sample. A 120 BPM layer exported at 150 BPM gives 1.25,
    // so 1000 samples become 800, and the pitch rises with the speed.
    const double ratio = exportBpm / (layerBpm > 0.0 ? layerBpm : 120.0);
    const int n = layer.getNumSamples();
    if (std::abs(ratio - 1.0) <= sameTempo || n == 0)
        return layer;
    const int length = int(double(n) / ratio);
    juce::AudioBuffer<float> out(layer.getNumChannels(), std::max(0, length));
    for (int c = 0; c < layer.getNumChannels(); ++c)
    {
        const float* x = layer.getReadPointer(c);
        float* y = out.getWritePointer(c);
        double p = 0.0;
        for (int k = 0; k < length; ++k, p += ratio)
        {
            // Both indices are clamped because `p` is a running sum and may drift. At the last
            // sample `next` equals `i`, so the value is held and not blended with the loop's
            // start.
            const int i = std::min(int(p), n - 1);
            const int next = std::min(i + 1, n - 1);
            y[k] = x[i] + (x[next] - x[i]) * float(p - i);
        }
    }
    return out;
}

double layerTempo(const Riff& riff, int slot)
{
    const double bpm = riff.bpmOf(slot);
    return bpm > 0.0 ? bpm : 120.0;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto result = platform::replaceFileSafely(file, [&](const juce::File& temporary) {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(temporary);
        if (!stream->openedOk())
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, unsigned(std::max(1, audio.getNumChannels())), bitsPerSample, {}, 0));
        // Without a writer the unique_ptr still owns the stream and closes it on return.
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()) && writer->flush();
    });
    if (result.failed())
        juce::Logger::writeToLog("[Export] " + result.getErrorMessage());
    return result.wasOk();
}

// Characters are replaced one for one, so "a/b" becomes "a_b" and the length stays the same;
// different names can therefore end up equal.
juce::String asFileName(const juce::String& text)
{
    juce::String safe;
    for (auto character : text)
        safe << (character == '/' || character == '\\' || character < 0x20 || character == 0x7f
                     ? juce::juce_wchar('_')
                     : character);
    return safe;
}
} // namespace quelto::exporting
