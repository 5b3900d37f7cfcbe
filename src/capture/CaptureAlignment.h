#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The pure steps of turning a span of recorded sound into a loop on the beat grid: the seam crossfade, the
// level conditioning, the phase of the grid at a position, and the tempo guess of a first loop. Stateless;
// called on the message thread inside a capture.
namespace quelto::capture
{
// Seam crossfade length for a loop: half the loop at most, and at most 10 ms.
int seamCrossfadeLength(int loopLen, double sampleRate) noexcept;

// Turns a region of loopLen + xf samples (oldest first) into a loop of loopLen samples whose last xf samples
// fade from its own end into the xf samples that led into its first sample, so the wrap is seamless.
void cutLoopWithSeam(juce::AudioBuffer<float>& region, int loopLen, int xf);

// Level conditioning of a captured loop, in place. Player order: soft clip, normalise to -15 dBFS RMS
// (gain limited to 0.25..2, only above an RMS of 0.001), ceiling at -1 dBFS. Returns the peak afterwards.
float conditionPlayerLoop(juce::AudioBuffer<float>& audio) noexcept;
// The same steps for a drum bus; its silence test is made on the raw loop, before this.
float conditionBusLoop(juce::AudioBuffer<float>& audio) noexcept;

float softClipSample(float x) noexcept;
float peakOf(const juce::AudioBuffer<float>& audio) noexcept;

// A conditioned loop at or below this peak is silence and is not kept.
inline constexpr float silencePeak = 0.0001f;

// The playback position in beats at `frame`, given the position beatNow at nowFrame.
double beatAtFrame(double beatNow, uint64_t nowFrame, uint64_t frame, double bpm, double sampleRate) noexcept;

// Samples by which a loop that ends at beat position `beat` must be rotated left so that its sample 0 falls
// on a multiple of loopBeats.
int phaseShiftSamples(double beat, double loopBeats, int loopLen) noexcept;

void rotateLeft(juce::AudioBuffer<float>& buffer, int shift);

struct TempoGuess
{
    double bpm = 120.0;
    float bars = 1.0f;
};
// The tempo of a first loop of that length, assumed to hold 1, 2, 4 or 8 bars of four beats; the count
// that puts the tempo nearest to the comfortable range wins, ties keeping fewer bars.
TempoGuess detectBpmForDuration(double seconds) noexcept;
} // namespace quelto::capture
