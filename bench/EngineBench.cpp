// Block cost of the audio engine at 48 kHz, as a share of each block's duration in thread CPU time: the
// mean and the 99.9th percentile over a minute of audio per scenario. A benchmark, not a test.

#include "engine/QueltoAudioEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
double secondsPerScenario = 60.0;
std::FILE* rendered = nullptr; // when given, every block's output is appended here as raw floats

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Riff eightLayers()
{
    Riff riff;
    riff.bpm = 120.0;
    riff.bars = 4.0f;
    riff.sourceSampleRate = rate;
    for (int layer = 0; layer < 8; ++layer)
    {
        juce::AudioBuffer<float> audio(2, int(rate * 8.0));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample(c, i, 0.1f * std::sin(0.01f * float(i) * float(layer + 1)));
        riff.layerBuffers.push_back(std::move(audio));
    }
    riff.layers = 8;
    return riff;
}

struct Scenario
{
    const char* name;
    int players;
    int block;
    bool effects;    // reverb and delay on every player
    bool allEffects; // all seven input effects
    bool drums;
    int pads;
    bool stretched;
};

void run(const Scenario& scenario)
{
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine(state, history);
    state.fadeMultiplier = 1.0f;
    engine.prepareToPlay(scenario.block, rate);
    for (int p = 0; p < scenario.players; ++p)
    {
        engine.preparePlayerSlot(p);
        state.playerSlotActive[size_t(p)] = true;
        state.playerInputCodes[size_t(p)][0] = p % 2;
        auto& fx = engine.getFxController();
        if (scenario.effects || scenario.allEffects)
        {
            fx.setInputFxState("reverb", true, 0.5f, 0.5f, p + 1);
            fx.setInputFxState("delay", true, 0.5f, 0.5f, p + 1);
        }
        if (scenario.allEffects)
            for (const char* effect : {"autotune", "choir", "chorus", "lowpass", "pitchShift"})
                fx.setInputFxState(effect, true, 0.5f, 0.5f, p + 1);
    }
    state.playbackMode = scenario.stretched ? 1 : 0;
    state.bpm = scenario.stretched ? 100.0 : 120.0;
    state.isPlaying = true;
    engine.getPlayback().playRiff(eightLayers());
    {
        auto snapshot = std::make_unique<quelto::dsp::FXControlState>();
        static constexpr int slots[] = {0, 4, 9, 12};
        for (int i = 0; i < scenario.pads; ++i)
            snapshot->activeSlots[size_t(i)] = slots[i];
        snapshot->numActive = scenario.pads;
        snapshot->x.fill(0.5f);
        snapshot->y.fill(0.5f);
        engine.getControlSnapshot().publish(std::move(snapshot));
    }

    juce::AudioBuffer<float> io(2, scenario.block);
    const int blocks = int(secondsPerScenario * rate / scenario.block);
    const double blockSeconds = scenario.block / rate;
    std::vector<double> shares;
    shares.reserve(size_t(blocks));
    for (int b = 0; b < blocks; ++b)
    {
        // A tone on each input channel (players alternate between them), written afresh every block
        // because the engine leaves its output in the same buffer.
        for (int i = 0; i < scenario.block; ++i)
        {
            const float t = float(b * scenario.block + i);
            io.setSample(0, i, 0.2f * std::sin(0.03f * t));
            io.setSample(1, i, 0.2f * std::sin(0.047f * t));
        }
        if (scenario.drums && b % 24 == 0)
            engine.getDrumSampler().trigger(b % 16, 100);
        const double start = threadSeconds();
        engine.process(juce::AudioSourceChannelInfo(&io, 0, scenario.block), {});
        shares.push_back((threadSeconds() - start) / blockSeconds);
        if (rendered != nullptr)
            for (int c = 0; c < io.getNumChannels(); ++c)
                std::fwrite(io.getReadPointer(c), sizeof(float), size_t(scenario.block), rendered);
    }
    double mean = 0.0;
    for (double share : shares)
        mean += share;
    mean /= double(shares.size());
    std::sort(shares.begin(), shares.end());
    const double p999 = shares[size_t(double(shares.size() - 1) * 0.999)];
    std::printf("| %-70s | %5d | %6.2f %% | %6.2f %% | %6.2f %% |\n", scenario.name, scenario.block,
                100.0 * mean, 100.0 * p999, 100.0 * shares.back());
}
} // namespace

// quelto_engine_bench [SECONDS [ROW [OUTPUT]]]: the audio time each scenario runs for, 60 s unless given;
// with ROW (counted from 1) only that scenario runs; with OUTPUT its sound is written there as raw floats,
// so that an optimisation can be shown to leave the sound as it was.
int main(int argc, char** argv)
{
    if (argc > 1)
        secondsPerScenario = std::max(1.0, std::atof(argv[1]));
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    int row = 0;
    if (argc > 3)
        rendered = std::fopen(argv[3], "wb");
    const juce::ScopedJuceInitialiser_GUI framework;
    std::printf("| %-70s | block | mean     | p99.9    | max      |\n", "scenario (48 kHz)");
    std::printf("|%s|-------|----------|----------|----------|\n", std::string(72, '-').c_str());
    for (const auto& scenario : {
             Scenario{"one player, eight layers, no effects", 1, 128, false, false, false, 0, false},
             Scenario{"three players, reverb and delay, eight layers, drums, two pads", 3, 128, true, false,
                      true, 2, false},
             Scenario{"six players, all input effects, eight stretched layers, four pads", 6, 256, false,
                      true, true, 4, true},
         })
        if (++row == only || only == 0)
            run(scenario);
    if (rendered != nullptr)
        std::fclose(rendered);
    return 0;
}
