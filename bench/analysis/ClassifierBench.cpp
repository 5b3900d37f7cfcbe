// One classification of a captured layer, by each classifier, for layer lengths a capture makes.
// Run: build/bench/analysis/analysis_bench

#include "analysis/DrumClassifier.h"
#include "analysis/NeuralClassifier.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace
{
// A stereo band-like loop: a kick-ish thump, noise hits and a bass tone, so every stage has work to do.
juce::AudioBuffer<float> makeLayer(double seconds, double rate)
{
    const int n = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> buffer(2, n);
    uint32_t state = 1;
    for (int i = 0; i < n; ++i)
    {
        state = 1664525u * state + 1013904223u;
        const double noise = (state >> 8) / 16777216.0 * 2.0 - 1.0;
        const double t = std::fmod(i / rate, 0.5);
        const double v = 0.5 * std::exp(-t / 0.05) * std::sin(2 * M_PI * 60 * t) +
                         0.2 * noise * std::exp(-t / 0.02) + 0.2 * std::sin(2 * M_PI * 82.4 * i / rate);
        buffer.setSample(0, i, static_cast<float>(v));
        buffer.setSample(1, i, static_cast<float>(0.9 * v));
    }
    return buffer;
}

void network(benchmark::State& state)
{
    NeuralClassifier classifier;
    const double rate = static_cast<double>(state.range(1));
    const auto layer = makeLayer(static_cast<double>(state.range(0)), rate);
    for (auto _ : state)
        benchmark::DoNotOptimize(classifier.classify(layer, rate));
}

// The network's stages alone, on a 4 s layer.
void networkFrontEnd(benchmark::State& state)
{
    NeuralClassifier classifier;
    const auto layer = makeLayer(4, 44100);
    classifier.monoMixdown(layer);
    classifier.centerCropOrPad();
    for (auto _ : state)
        classifier.computeLogMel();
}

void networkLayers(benchmark::State& state)
{
    NeuralClassifier classifier;
    classifier.classify(makeLayer(4, 44100), 44100);
    for (auto _ : state)
        classifier.forwardPass();
}

void cascade(benchmark::State& state)
{
    DrumClassifier classifier;
    const double rate = static_cast<double>(state.range(1));
    const auto layer = makeLayer(static_cast<double>(state.range(0)), rate);
    for (auto _ : state)
        benchmark::DoNotOptimize(classifier.classify(layer, rate));
}
} // namespace

// Arguments: layer length in seconds, sample rate in Hz.
BENCHMARK(network)->Args({2, 44100})->Args({4, 48000})->Args({16, 48000})->Unit(benchmark::kMillisecond);
BENCHMARK(networkFrontEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(networkLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(cascade)->Args({2, 44100})->Args({4, 48000})->Args({16, 48000})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
