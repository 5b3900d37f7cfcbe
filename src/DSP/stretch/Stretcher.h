#pragma once

#include "DSP/stretch/BandlimitedReader.h"
#include "DSP/stretch/RealFft.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace quelto::dsp
{
// Time-stretching and transposition by a phase-locked vocoder.
//
// The vocoder stretches time by (transpose x output/input) with its phases locked to the spectral peaks
// (one rotation per peak's region, the same in every channel, so the stereo image holds; onset frames keep
// their own phases, so attacks stay whole); a band-limited reader then plays its output at the transpose
// speed, which restores the duration and moves the pitch. A formant factor, once set, holds the spectral
// envelope in place and moves it by that factor whatever the transposition; until then the envelope travels
// with the pitch.
//
// Latency: the output at output sample T (counted from `reset`) stands for the input at
//     (T - outputLatency()) * inputCount/outputCount - inputLatency()
// for as long as transposition and ratio stay constant. A caller that must stay on a grid therefore reads
// its source that far ahead and keeps the stretcher running instead of resetting it.
//
// Threads: `configure` allocates and plans: not real-time. Everything else is real-time safe and belongs
// to one thread (the audio thread) after configuration.
class Stretcher
{
public:
    static constexpr float minTranspose = 1.0f / 16.0f;
    static constexpr float maxTranspose = 16.0f;
    static constexpr float octaveUp = 2.0f;

    Stretcher();
    ~Stretcher();

    // frameSize: a power of two (the analysis window); interval: the synthesis hop (a quarter of the
    // frame is usual); maxBlock: the longest input or output count of one `process` call that is kept
    // whole (longer input is accepted, the oldest of it is then skipped). A transposition above 1 and up
    // to `tabledTranspose` is read through a table of weights of its own once it holds from one call to
    // the next (about 140 kB for an octave): for units that keep one transposition for a while.
    void configure(int channels, int frameSize, int interval, int maxBlock = 4096,
                   float tabledTranspose = 1.0f);
    bool isConfigured() const noexcept { return fft != nullptr; }
    int getChannels() const noexcept { return numChannels; }

    // Forgets all input; the output starts again with `outputLatency` samples of silence.
    void reset() noexcept;

    // Frequency factor; clamped to 1/16..16. A value that is not finite is ignored.
    void setTransposeFactor(float factor) noexcept;
    // Moves the spectral envelope by `factor` relative to the input (1 keeps the formants where they
    // are). Clamped to 1/16..16; a value that is not finite is ignored.
    void setFormantFactor(float factor) noexcept;

    // Consumes inputCount samples of every channel and produces exactly outputCount samples of every
    // channel. Either count may be 0. input and output may not alias.
    void process(const float* const* input, int inputCount, float* const* output, int outputCount) noexcept;

    int inputLatency() const noexcept { return frameSize / 2; }
    // In output samples, at the current transposition.
    int outputLatency() const noexcept;

private:
    struct Channel
    {
        std::vector<float> input;                    // ring of the latest input
        std::vector<float> produced;                 // ring of the vocoder's output
        std::vector<float> overlap;                  // the frames still being overlap-added
        std::vector<std::complex<float>> spectrum;   // the frame being analysed
        std::vector<std::complex<float>> lastOutput; // the spectrum of the last synthesised frame
    };

    // While every channel has had the same input since the last reset (a mono source on a stereo bus), only
    // the first is computed and the others are copies of it: the results are the same, sample for sample.
    // The first input that differs hands every channel the first one's state and ends this until a reset.
    void watchTwins(const float* const* input, int count) noexcept;
    int computedChannels() const noexcept { return twins ? 1 : numChannels; }

    void pushInput(const float* const* input, int offset, int count) noexcept;
    void produceOutput(float* const* output, int offset, int count, double vocoderRatio) noexcept;
    // The reader's output at a speed other than 1 or between samples, through the kernel's weights.
    void readBetweenSamples(float* const* output, int offset, int count, int half, bool tabled) noexcept;
    void synthesiseFrame(double vocoderRatio) noexcept;
    void analyse(Channel& channel, int64_t start) noexcept;
    void findPeaks() noexcept;
    bool isOnset() noexcept;
    void lockPhases(int64_t start) noexcept;
    void shapeFormants() noexcept;
    void overlapAdd(Channel& channel) noexcept;
    void readFrame(const Channel& channel, int64_t start) noexcept;

    int numChannels = 0;
    int frameSize = 0;
    int hop = 0;
    int lag = 0;
    int bins = 0;
    int inputMask = 0;
    int producedMask = 0;
    int chunk = 256;
    float overlapGain = 1.0f;
    int readerStart = 0; // lookbehind of the reader after a reset
    int readerLead = 0;  // stream samples the reader needs ahead of its position at speed 1

    std::unique_ptr<RealFft> fft;
    std::vector<Channel> channelState;
    std::vector<float> window;
    std::vector<float> power, lastPower, envelope;
    std::vector<std::complex<float>> rotation;
    std::vector<int> peakOf, peaks, referenceOf;
    int peakCount = 0;
    std::vector<float> readerWeights;
    BandlimitedReader::SpeedTable readerTable;

    int64_t written = 0;     // input samples pushed since reset
    int64_t producedEnd = 0; // vocoder samples completed since reset
    double analysisCentre = 0.0;
    double readPosition = 0.0;
    float transpose = 1.0f;
    float formant = 1.0f;
    bool formantHeld = false;
    bool twins = true;
    bool pristine = false; // nothing has run since the last reset
};
} // namespace quelto::dsp
