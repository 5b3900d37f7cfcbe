/*
 * Checks how the environment variable picks between the neural network and the rule cascade, and
 * what each choice leaves in the shared output. A scoped helper sets the variable for the length
 * of a block, and the classifiers under test are created inside that block or given their mode
 * directly.
 */
#include "Signals.h"

#include "analysis/NewInputClassifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{
// The environment belongs to the whole process, so these tests must not run on parallel threads.
// The destructor removes the variable whatever it held before.
struct ScopedEnvironment
{
    explicit ScopedEnvironment(const char* value)
    {
        if (value == nullptr)
            unsetenv("QUELTO_CLASSIFIER");
        else
            setenv("QUELTO_CLASSIFIER", value, 1);
    }
    ~ScopedEnvironment() { unsetenv("QUELTO_CLASSIFIER"); }
};
} // namespace

TEST(NewInputClassifier, OnlyTheExactWordCascadeSelectsTheRules)
{
    // The match is exact: a capital letter or a trailing space falls back to the network.
    const std::pair<const char*, NewInputClassifier::Mode> cases[] = {
        {nullptr, NewInputClassifier::Mode::Cnn},    {"", NewInputClassifier::Mode::Cnn},
        {"Cascade", NewInputClassifier::Mode::Cnn},  {"cnn", NewInputClassifier::Mode::Cnn},
        {"cascade ", NewInputClassifier::Mode::Cnn}, {"cascade", NewInputClassifier::Mode::Cascade},
    };
    for (const auto& [value, mode] : cases)
    {
        const ScopedEnvironment environment(value);
        EXPECT_EQ(NewInputClassifier::modeFromEnvironment(), mode) << (value ? value : "unset");
    }
    EXPECT_STREQ(NewInputClassifier::modeName(NewInputClassifier::Mode::Cascade), "cascade");
    // A value outside the enum gets the same fallback name.
    EXPECT_STREQ(NewInputClassifier::modeName(static_cast<NewInputClassifier::Mode>(7)), "cnn");
}

TEST(NewInputClassifier, EachModeFillsOnlyItsOwnPartOfTheOutput)
{
    const auto layer = quelto::test::decayingBursts(2 * 44100, 11025, 44100.0);
    {
        // Declared before the classifier so that the variable is set when the classifier is built
        // and outlasts it.
        const ScopedEnvironment environment("cascade");
        NewInputClassifier classifier;
        const auto out = classifier.classify(layer, 44100.0);
        EXPECT_STREQ(out.classifierName, "cascade");
        EXPECT_EQ(out.probabilities, (std::array<float, 3>{}));
        EXPECT_GT(out.features.onsetCount, 0);
        EXPECT_GT(out.features.durationSec, 1.9f);
    }
    NewInputClassifier classifier(NewInputClassifier::Mode::Cnn);
    const auto out = classifier.classify(layer, 44100.0);
    EXPECT_STREQ(out.classifierName, "cnn");
    const DrumClassifierFeatures zero;
    EXPECT_EQ(std::memcmp(&out.features, &zero, sizeof zero), 0);
    EXPECT_NEAR(out.probabilities[0] + out.probabilities[1] + out.probabilities[2], 1.0f, 1e-5f);
    // Categories start at 1, so category 1 reads probabilities[0].
    EXPECT_EQ(out.confidence, out.probabilities[static_cast<size_t>(out.category) - 1]);
    EXPECT_EQ(out.confidence, *std::max_element(out.probabilities.begin(), out.probabilities.end()));
}
