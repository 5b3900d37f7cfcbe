/*
 * Measures the CPU cost of the stretcher, the autotune, the reverb and a whole input rack on one
 * repeated 512-sample block. Each benchmark builds and configures its units before the timed loop,
 * so setup and allocation there stay out of the figure. The loop then processes the block
 * repeatedly, and reportShare turns the iteration count into a share of a core.
 */
#include "DSP/racks/InputFXRack.h"
#include "DSP/reverb/ReverbUnit.h"
#include "DSP/stretch/Stretcher.h"
#include "DSP/units/AutoTuneUnit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::vector<float> testSignal()
{
    // The two sines sum to at most 1.5, so the scaled samples stay within ±0.45, below full scale.
    std::vector<float> x(static_cast<size_t>(block));
    for (int i = 0; i < block; ++i)
        x[size_t(i)] = 0.3f * float(std::sin(0.05 * i) + 0.5 * std::sin(0.31 * i));
    return x;
}

// CPU seconds per second of audio: 0.01 is one per cent of a core.
void reportShare(benchmark::State& state, double audioSecondsPerIteration)
{
    // kIsRate divides the audio seconds by the elapsed CPU time and kInvert flips the quotient.
    // For example, 1000 iterations of 512 samples are about 10.67 s of audio; if they take 0.107
    // s, the counter shows 0.01.
    state.counters["coreShare"] =
        benchmark::Counter(double(state.iterations()) * audioSecondsPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One stereo stream through the stretcher, as the pitch effects (1024/256, transposed, formants held) and
// riff playback (2048/512, stretched) use it.
void stretcherStereo(benchmark::State& state)
{
    const bool playback = state.range(0) == 1;
    quelto::dsp::Stretcher s;
    s.configure(2, playback ? 2048 : 1024, playback ? 512 : 256, block * 4);
    if (!playback)
    {
        // Five semitones down: 2^(-5/12) is about 0.749.
        s.setTransposeFactor(std::exp2(-5.0f / 12.0f));
        s.setFormantFactor(1.0f);
    }
    const auto x = testSignal();
    std::vector<float> outL(block * 2), outR(block * 2);
    // Both channels can read the same const buffer because the output goes to separate ones.
    const float* in[] = {x.data(), x.data()};
    float* out[] = {outL.data(), outR.data()};
    // int(512 * 0.95) is 486 input frames for 512 output frames.
    const int inCount = playback ? int(block * 0.95) : block; // a layer at 95 % of the tempo
    for (auto _ : state)
    {
        s.process(in, inCount, out, block);
        benchmark::DoNotOptimize(outL.data());
    }
    // Counted by output length, so playback is charged for 512 samples although it consumes 486.
    reportShare(state, block / rate);
}
BENCHMARK(stretcherStereo)->Arg(0)->Arg(1)->ArgNames({"playback"});

// Six players' autotune at once.
void sixAutotunes(benchmark::State& state)
{
    std::vector<std::unique_ptr<quelto::dsp::AutoTuneUnit>> units;
    std::vector<float> notes;
    // Equal temperament around note 69 at 440 Hz: note 57 gives 220 Hz, note 81 gives 880 Hz.
    for (int n = 0; n < 128; ++n)
        notes.push_back(440.0f * std::exp2((float(n) - 69.0f) / 12.0f));
    for (int i = 0; i < 6; ++i)
    {
        units.push_back(std::make_unique<quelto::dsp::AutoTuneUnit>());
        units.back()->prepare({rate, block, 1});
        units.back()->setNoteTable(notes);
    }
    auto x = testSignal();
    for (auto _ : state)
        for (auto& u : units)
        {
            float* ch[] = {x.data()};
            // The block refers to x without copying it, and the replacing context makes it both
            // input and output.
            juce::dsp::AudioBlock<float> b(ch, 1, block);
            u->process(juce::dsp::ProcessContextReplacing<float>(b));
        }
    reportShare(state, block / rate);
}
BENCHMARK(sixAutotunes);

// One player's rack with every input effect on (reverb algorithm given by the argument).
void fullRack(benchmark::State& state)
{
    auto audioState = std::make_unique<QueltoAudioState>();
    InputFXRack rack(*audioState, 0);
    rack.prepare({rate, block, 2});
    audioState->reverb[0].algorithm = int(state.range(0));
    // The list deduces a single pointer type, so a flag added here must have the same type as the
    // others.
    for (auto* flag :
         {&audioState->pitchShift[0].active, &audioState->autotune[0].active, &audioState->choir[0].active,
          &audioState->chorus[0].active, &audioState->reverb[0].active, &audioState->lowpass[0].active,
          &audioState->delay[0].active})
        flag->store(true);
    auto l = testSignal(), r = testSignal();
    for (auto _ : state)
    {
        float* ch[] = {l.data(), r.data()};
        juce::dsp::AudioBlock<float> b(ch, 2, block);
        rack.process(juce::dsp::ProcessContextReplacing<float>(b));
    }
    reportShare(state, block / rate);
}
BENCHMARK(fullRack)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"algorithm"});
} // namespace

namespace
{
// One reverb unit on a stereo bus, per algorithm.
void reverbUnit(benchmark::State& state)
{
    auto unit = std::make_unique<quelto::dsp::ReverbUnit>();
    unit->prepare({rate, block, 2});
    unit->setAlgorithm(int(state.range(0)));
    unit->size = 0.6f;
    unit->mix = 0.5f;
    unit->damping = 0.06f;
    unit->width = 1.0f;
    // Processing is in place, so each channel needs its own copy of the signal.
    auto l = testSignal(), r = testSignal();
    for (auto _ : state)
    {
        float* ch[] = {l.data(), r.data()};
        juce::dsp::AudioBlock<float> b(ch, 2, block);
        unit->process(juce::dsp::ProcessContextReplacing<float>(b));
    }
    // One iteration is 512 / 48000 s, about 10.67 ms of audio, however many channels it has.
    reportShare(state, block / rate);
}
BENCHMARK(reverbUnit)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"algorithm"});
} // namespace
