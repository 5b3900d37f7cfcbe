/*
 * Runs one of two classifiers, fixed at construction, over a sound and returns either result in
 * the same output shape, leaving the fields that the chosen path doesn't produce at their
 * defaults.
 */
#include "analysis/NewInputClassifier.h"

#include "analysis/NeuralLayers.h"

#include <cstdlib>
#include <cstring>

NewInputClassifier::Mode NewInputClassifier::modeFromEnvironment()
{
    const char* value = std::getenv("QUELTO_CLASSIFIER");
    return value != nullptr && std::strcmp(value, "cascade") == 0 ? Mode::Cascade : Mode::Cnn;
}

const char* NewInputClassifier::modeName(Mode mode) noexcept
{
    return mode == Mode::Cascade ? "cascade" : "cnn";
}

NewInputClassifier::NewInputClassifier() : NewInputClassifier(modeFromEnvironment()) {}

NewInputClassifier::NewInputClassifier(Mode mode) : chosen(mode) {}

ClassifierOutput NewInputClassifier::classify(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    ClassifierOutput out;
    if (chosen == Mode::Cascade)
    {
        const auto result = cascade.classify(buffer, sampleRate);
        out.category = result.category;
        out.confidence = result.confidence;
        out.features = result.features;
        out.classifierName = "cascade";
        return out;
    }
    const auto result = neural.classify(buffer, sampleRate);
    out.category = result.category;
    out.probabilities = result.probabilities;
    // Categories count from 1 and probabilities from 0, so category 2 reads probabilities[1]. The
    // network must return 1 to 3 here: a 0 would wrap round to a huge index.
    out.confidence = result.probabilities[static_cast<size_t>(result.category) - 1];
    out.classifierName = "cnn";
    return out;
}
