#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// The fifteen measurements the rule cascade decides on. Fields are zero until a measurement sets them.
struct DrumClassifierFeatures
{
    float onsetsPerSec = 0.0f;
    int32_t onsetCount = 0;
    float durationSec = 0.0f;
    float flatness = 0.0f;             // spectral flatness, 0 (tonal) .. 1 (noise)
    float lowBandRatio = 0.0f;         // share of power at or below 150 Hz
    float weightedMagnitudeSum = 0.0f; // carried along; no rule reads it
    float centroidHz = 0.0f;           // power-weighted spectral centroid
    float crestDb = 0.0f;              // peak over RMS
    float attackMs = 0.0f;             // median onset-to-peak time
    float decayDbPerSec = 0.0f;        // median fall of the first 6.02 dB after the peak
    float duty = 0.0f;                 // median share of each note above half its peak
    float transient = 0.0f;            // median share of each note's energy in its first 35 ms
    float f0Stability = 0.0f;          // RMS spread of the note pitches, semitones
    float f0Drift = 0.0f;              // median pitch fall within a note, semitones (signed)
    float harmonicRatio = 0.0f;        // harmonic share of the median-filter separation
};

struct DrumClassifierResult
{
    uint8_t category = 0; // InstrumentCategory: Drums, Bass or Other
    float confidence = 0.0f;
    DrumClassifierFeatures features;
};

// The rule cascade: hand-made measurements of one channel and fixed thresholds on them. Not thread-safe:
// the transform's work buffer is shared by every call, so one thread uses an instance at a time.
class DrumClassifier
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = 512;
    static constexpr int numBins = frameSize / 2 + 1;
    static constexpr int minOnsetSamples = 3072;    // three frames, so that a middle one can be tested
    static constexpr int minHarmonicSamples = 2560; // two frames

    DrumClassifier();

    // Reads channel 0 of `buffer` only; never fails. Non-finite samples count as silence.
    DrumClassifierResult classify(const juce::AudioBuffer<float>& buffer, double sampleRate);
    // The decision rules and the confidence, on finished measurements.
    static DrumClassifierResult decide(const DrumClassifierFeatures& features);

    void applyHannWindow(float* frame, int count) const noexcept;
    // The 1025 magnitudes of the first min(count, 2048) samples, zero-padded; does not window.
    std::vector<float> computeMagnitudeSpectrum(const float* frame, int count);
    // Onset positions in samples, ascending.
    std::vector<float> detectOnsets(const float* samples, int count, double sampleRate);
    // Sets flatness, lowBandRatio, weightedMagnitudeSum and centroidHz; the rest stay 0.
    DrumClassifierFeatures computeSpectralFeatures(const float* samples, int count, double sampleRate);
    static float computeCrestFactor(const float* samples, int count) noexcept;
    // Hz, or 0 when no pitch is found (30 to 250 Hz are searched).
    static float estimateF0(const float* samples, int count, double sampleRate);
    // Sets attackMs, decayDbPerSec, duty, transient, f0Stability and f0Drift from the notes after each onset.
    static void computeTemporalFeatures(const float* samples, int count, double sampleRate,
                                        const std::vector<float>& onsets, DrumClassifierFeatures& features);
    float computeHarmonicRatio(const float* samples, int count, double sampleRate);

    // Frames of 2048 samples every 512 that a buffer of `count` samples holds (the last one zero-padded).
    static int frameCount(int count) noexcept;

private:
    // Windows frame `index` of `samples` into the work buffer and leaves its magnitudes in `magnitudes`.
    // Returns false when the windowed frame is below the silence gate.
    bool frameSpectrum(const float* samples, int count, int index, float* magnitudes);

    // The spectra of every frame, shared by the onset, spectral and harmonic measurements of one layer.
    void buildSpectrogram(const float* samples, int count);
    std::vector<float> onsetsFromSpectrogram(double sampleRate);
    DrumClassifierFeatures spectralFromSpectrogram(double sampleRate) const;
    float harmonicFromSpectrogram();

    juce::dsp::FFT fft;
    std::vector<float> work;
    std::vector<float> window;
    std::vector<float> spectrogram; // frames x bins
    std::vector<char> voiced;       // per frame: above the silence gate
    std::vector<float> mono;        // channel 0 with non-finite samples cleared
};
