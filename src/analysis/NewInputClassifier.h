#pragma once

#include "analysis/DrumClassifier.h"
#include "analysis/NeuralClassifier.h"

#include <array>
#include <cstdint>

struct ClassifierOutput
{
    uint8_t category = 0; // InstrumentCategory: Drums, Bass or Other
    float confidence = 0.0f;
    std::array<float, 3> probabilities{}; // drums, bass, other; zero from the cascade
    const char* classifierName = "";      // "cnn" or "cascade"
    DrumClassifierFeatures features;      // zero from the network
};

// Both classifiers, one chosen for good when this is built. Switching costs nothing but the network's
// buffers and weights are held in either mode. Used by one thread at a time.
class NewInputClassifier
{
public:
    enum class Mode
    {
        Cnn = 0,
        Cascade = 1,
    };

    // The cascade when QUELTO_CLASSIFIER is exactly "cascade", else the network.
    static Mode modeFromEnvironment();
    static const char* modeName(Mode mode) noexcept;

    NewInputClassifier();
    explicit NewInputClassifier(Mode mode);

    Mode mode() const noexcept { return chosen; }
    ClassifierOutput classify(const juce::AudioBuffer<float>& buffer, double sampleRate);

private:
    Mode chosen;
    NeuralClassifier neural;
    DrumClassifier cascade;
};
