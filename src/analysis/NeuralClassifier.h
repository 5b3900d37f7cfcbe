#pragma once

#include "analysis/PreciseFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

struct NeuralClassifierResult
{
    uint8_t category = 0;                 // InstrumentCategory: Drums, Bass or Other
    std::array<float, 3> probabilities{}; // drums, bass, other
    std::array<float, 3> logits{};
};

// The default instrument classifier: a small convolutional network over a standardised log-mel map of the
// layer's middle four seconds. Everything is allocated by the constructor; classify allocates only when a
// layer is longer than any before it (room is made for 16 s at 48 kHz). Not thread-safe: one thread uses an
// instance at a time.
class NeuralClassifier
{
public:
    static constexpr double analysisRate = 44100.0;
    static constexpr int windowSamples = 176400;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 512;
    static constexpr int numFrames = 345;
    static constexpr int reflectPad = 1024;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int numBands = 64;
    static constexpr int mapSize = numBands * numFrames;
    static constexpr int reservedSamples = 16 * 48000;

    NeuralClassifier();

    NeuralClassifierResult classify(const juce::AudioBuffer<float>& buffer, double sampleRate);

    // The front end, in the order classify runs it.
    void monoMixdown(const juce::AudioBuffer<float>& buffer);
    void resampleTo44k1(double sampleRate);
    void centerCropOrPad();
    void computeLogMel();
    float paddedSample(int index) const noexcept;

    // Runs the layers on the log-mel map and leaves logits and probabilities in the object.
    void forwardPass() noexcept;

    const std::vector<float>& monoSignal() const noexcept { return mono; }
    const std::vector<float>& analysisWindow() const noexcept { return window; }
    // Band-major: band j (lowest first), frame i at j * numFrames + i.
    const std::vector<float>& logMelMap() const noexcept { return logMel; }
    const std::vector<float>& melBasis() const noexcept { return basis; }
    const std::array<float, 3>& logits() const noexcept { return logitValues; }
    const std::array<float, 3>& probabilities() const noexcept { return probabilityValues; }

    // Identifies the compiled-in weight set.
    static const char* modelFingerprint() noexcept;

private:
    void buildMelBasis();
    void assembleWeights();

    PreciseFft fft;
    std::vector<std::complex<double>> fftWork;
    std::vector<float> mono, scratch, window, spectrogram, basis, logMel, hann;
    std::vector<int> bandFirstBin, bandEndBin; // the non-zero span of each filter

    std::vector<float> weightBlock;
    std::array<const float*, 22> tensor{};
    std::vector<float> conv1Out, pool1Out, conv2Out, pool2Out, conv3Out, pooled, fc1Out;
    std::array<float, 3> logitValues{}, probabilityValues{};
};
