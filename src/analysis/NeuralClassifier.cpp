/*
 * Sorts an audio layer into one of three classes by running its log-mel map through three
 * convolution stages and two fully connected layers. The constructor sizes the buffers, builds the
 * window and mel tables and copies the weights into one block, so classify needs no further setup.
 * Each step of classify leaves its output in a member buffer for the next one to read, which fixes
 * their order and means that a call overwrites the results of the one before.
 */
#include "analysis/NeuralClassifier.h"

#include "analysis/NeuralLayers.h"
#include "analysis/NeuralWeights.h"

#include <cmath>

namespace
{
// Layer sizes: conv1 halves the map, each pool halves it again.
constexpr int c1 = 32, h1 = 32, w1 = 173;
// 173 / 2 rounds down to 86, so the pool drops the last column; the 173 comes from (345 - 1) / 2 +
// 1.
constexpr int hp1 = 16, wp1 = 86;
constexpr int c2 = 64, hp2 = 8, wp2 = 43;
constexpr int c3 = 128;
constexpr int hidden = 64;
constexpr int classes = 3;
} // namespace

NeuralClassifier::NeuralClassifier()
    : fft(fftOrder),
      fftWork(static_cast<size_t>(fftSize)),
      window(static_cast<size_t>(windowSamples), 0.0f),
      spectrogram(static_cast<size_t>(numFrames * numBins), 0.0f),
      basis(static_cast<size_t>(numBands * numBins), 0.0f),
      logMel(static_cast<size_t>(mapSize), 0.0f),
      hann(static_cast<size_t>(fftSize)),
      bandFirstBin(numBands),
      bandEndBin(numBands),
      conv1Out(static_cast<size_t>(c1 * h1 * w1)),
      pool1Out(static_cast<size_t>(c1 * hp1 * wp1)),
      conv2Out(static_cast<size_t>(c2 * hp1 * wp1)),
      pool2Out(static_cast<size_t>(c2 * hp2 * wp2)),
      conv3Out(static_cast<size_t>(c3 * hp2 * wp2)),
      pooled(static_cast<size_t>(c3)),
      fc1Out(static_cast<size_t>(hidden))
{
    // Resampling swaps the two, so both get room for the longest layer that must not allocate.
    mono.reserve(static_cast<size_t>(reservedSamples));
    scratch.reserve(static_cast<size_t>(reservedSamples));
    for (int i = 0; i < fftSize; ++i)
    {
        // Dividing by fftSize rather than fftSize - 1 makes the window periodic: it is 0 at i = 0,
        // 1 at i = 1024, and has no closing zero.
        const auto angle = static_cast<float>(2.0 * juce::MathConstants<double>::pi * i / fftSize);
        hann[static_cast<size_t>(i)] = 0.5f * (1.0f - std::cos(angle));
    }
    buildMelBasis();
    assembleWeights();
}

// The tensor pointers are taken once the block has its final size; reallocating it later would
// leave them dangling. The copies are not bounds-checked, so the part counts must add up to no
// more than kTotalFloats.
void NeuralClassifier::assembleWeights()
{
    weightBlock.assign(static_cast<size_t>(nnw::kTotalFloats), 0.0f);
    size_t offset = 0;
    for (const auto& part : nnw::kParts)
    {
        std::copy_n(part.data, part.count, weightBlock.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += part.count;
    }
    for (int i = 0; i < nnw::kTensorCount; ++i)
        tensor[static_cast<size_t>(i)] = weightBlock.data() + nnw::kTensors[i].offset;
}

NeuralClassifierResult NeuralClassifier::classify(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    monoMixdown(buffer);
    resampleTo44k1(sampleRate);
    centerCropOrPad();
    computeLogMel();
    forwardPass();

    NeuralClassifierResult result;
    result.probabilities = probabilityValues;
    result.logits = logitValues;
    result.category = static_cast<uint8_t>(quelto::neural::categoryOf(probabilityValues.data()));
    return result;
}

void NeuralClassifier::forwardPass() noexcept
{
    using namespace quelto::neural;
    const auto t = [this](int index) { return tensor[static_cast<size_t>(index)]; };

    conv2dStride2(logMel.data(), numBands, numFrames, t(nnw::conv1Weight), t(nnw::conv1Bias), c1,
                  conv1Out.data());
    batchNormReLU(conv1Out.data(), c1, h1 * w1, t(nnw::bn1Gamma), t(nnw::bn1Beta), t(nnw::bn1Mean),
                  t(nnw::bn1Var));
    maxPool2(conv1Out.data(), c1, h1, w1, pool1Out.data());

    conv2d3x3(pool1Out.data(), c1, hp1, wp1, t(nnw::conv2Weight), t(nnw::conv2Bias), c2, conv2Out.data());
    batchNormReLU(conv2Out.data(), c2, hp1 * wp1, t(nnw::bn2Gamma), t(nnw::bn2Beta), t(nnw::bn2Mean),
                  t(nnw::bn2Var));
    maxPool2(conv2Out.data(), c2, hp1, wp1, pool2Out.data());

    conv2d3x3(pool2Out.data(), c2, hp2, wp2, t(nnw::conv3Weight), t(nnw::conv3Bias), c3, conv3Out.data());
    batchNormReLU(conv3Out.data(), c3, hp2 * wp2, t(nnw::bn3Gamma), t(nnw::bn3Beta), t(nnw::bn3Mean),
                  t(nnw::bn3Var));
    // Averages the 8 x 43 = 344 positions of each channel, so fc1 sees 128 values.
    globalMean(conv3Out.data(), c3, hp2 * wp2, pooled.data());

    linearReLU(pooled.data(), c3, t(nnw::fc1Weight), t(nnw::fc1Bias), hidden, fc1Out.data());
    // No ReLU here: logits may be negative, and softmax3 takes them as they are.
    linear(fc1Out.data(), hidden, t(nnw::fc2Weight), t(nnw::fc2Bias), classes, logitValues.data());
    softmax3(logitValues.data(), probabilityValues.data());
}

const char* NeuralClassifier::modelFingerprint() noexcept
{
    return nnw::kFingerprint;
}
