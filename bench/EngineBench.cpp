// Block cost of the instrument at 48 kHz, as a share of each block's duration in thread CPU time: the mean,
// the 99.9th percentile and the worst block, over a minute of audio per scenario. Each block goes through the
// plug-in's own block processing (input routing, flush-to-zero, notes, engine, output routing), as the host's
// callback does. A benchmark, not a test.

#include "engine/BlockProcessor.h"
#include "engine/QueltoAudioEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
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

// Eight layers of eight seconds at 120 bpm; `variant` shifts their tones, so that a second riff differs.
Riff eightLayers(int variant = 0)
{
    Riff riff;
    riff.bpm = 120.0;
    riff.bars = 4.0f;
    riff.sourceSampleRate = rate;
    for (int layer = 0; layer < 8; ++layer)
    {
        juce::AudioBuffer<float> audio(2, int(rate * 8.0));
        const float step = 0.01f * float(layer + 1) * (1.0f + 0.1f * float(variant));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample(c, i, 0.1f * std::sin(step * float(i)));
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

constexpr Scenario light{"one player, eight layers, no effects", 1, 128, false, false, false, 0, false};
constexpr Scenario usual{
    "three players, reverb and delay, eight layers, drums, two pads", 3, 128, true, false, true, 2, false};
constexpr Scenario heavy{
    "six players, all input effects, eight stretched layers, four pads", 6, 256, false, true, true, 4, true};
constexpr Scenario heavySmallBlocks{heavy.name, 6, 64, false, true, true, 4, true};

// One instance without its host: the engine behind the plug-in's block processing, stepped on this thread.
class Instance
{
public:
    explicit Instance(const Scenario& s) : scenario(s), engine(state, history), blocks(state, engine)
    {
        state.fadeMultiplier = 1.0f;
        state.jamActive = true;
        engine.prepareToPlay(scenario.block, rate);
        blocks.prepare(rate, scenario.block, false, 2, 2);
        for (int p = 0; p < scenario.players; ++p)
            addPlayer(p);
        state.playbackMode = scenario.stretched ? 1 : 0;
        state.bpm = scenario.stretched ? 100.0 : 120.0;
        state.isPlaying = true;
        // As on stage, the host's blocks already run when a riff arrives, so that the riff is handed over
        // with its stretchers primed for the block to come. That block is not counted.
        step();
        engine.getPlayback().playRiff(eightLayers());
        static constexpr int slots[] = {0, 4, 9, 12};
        holdPads({slots, slots + scenario.pads});
    }

    // The pads in `slots` held down (none: all released), as a press publishes them.
    void holdPads(const std::vector<int>& slots)
    {
        auto snapshot = std::make_unique<quelto::dsp::FXControlState>();
        for (size_t i = 0; i < std::min(slots.size(), snapshot->activeSlots.size()); ++i)
            snapshot->activeSlots[i] = slots[i];
        snapshot->numActive = int(std::min(slots.size(), snapshot->activeSlots.size()));
        snapshot->x.fill(0.5f);
        snapshot->y.fill(0.5f);
        engine.getControlSnapshot().publish(std::move(snapshot));
    }

    // Runs one block and gives its cost as a share of its duration.
    double step()
    {
        // A tone on each input channel (players alternate between them), written afresh every block
        // because the block comes back with the output in it.
        for (int i = 0; i < scenario.block; ++i)
        {
            const float t = float(blockIndex * scenario.block + i);
            io.setSample(0, i, 0.2f * std::sin(0.03f * t));
            io.setSample(1, i, 0.2f * std::sin(0.047f * t));
        }
        if (scenario.drums && blockIndex % 24 == 0)
            engine.getDrumSampler().trigger(int(blockIndex % 16), 100);
        ++blockIndex;
        const double start = threadSeconds();
        blocks.process(io, midi, {}, scenario.block, true);
        const double share = (threadSeconds() - start) / (scenario.block / rate);
        if (rendered != nullptr)
            for (int c = 0; c < io.getNumChannels(); ++c)
                std::fwrite(io.getReadPointer(c), sizeof(float), size_t(scenario.block), rendered);
        return share;
    }

    std::vector<double> run(double seconds)
    {
        std::vector<double> shares(size_t(seconds * rate / scenario.block));
        for (auto& share : shares)
            share = step();
        return shares;
    }

    const Scenario scenario;
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine;

private:
    void addPlayer(int p)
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

    quelto::BlockProcessor blocks;
    juce::AudioBuffer<float> io{2, scenario.block};
    juce::MidiBuffer midi;
    int64_t blockIndex = 0;
};

void printRow(const char* name, int block, std::vector<double> shares)
{
    if (shares.empty())
        return;
    double mean = 0.0;
    for (double share : shares)
        mean += share;
    mean /= double(shares.size());
    std::sort(shares.begin(), shares.end());
    const double p999 = shares[size_t(double(shares.size() - 1) * 0.999)];
    std::printf("| %-70s | %5d | %6.2f %% | %6.2f %% | %6.2f %% |\n", name, block, 100.0 * mean, 100.0 * p999,
                100.0 * shares.back());
}

std::vector<double> steady(const Scenario& scenario)
{
    Instance instance(scenario);
    return instance.run(secondsPerScenario);
}

// The first press of each effect pad and each drum pad in a usual jam, one after another, each effect pad
// held for half a second: the blocks from each press on.
std::vector<double> firstPresses()
{
    Scenario quiet = usual; // no drum hits of its own, so that each pad's first hit is the bench's
    quiet.drums = false;
    Instance instance(quiet);
    instance.holdPads({});
    instance.run(1.0);
    std::vector<double> shares;
    auto keep = [&](const std::vector<double>& more) {
        shares.insert(shares.end(), more.begin(), more.end());
    };
    for (int slot = 0; slot < quelto::dsp::numMegaSlots; ++slot)
    {
        instance.engine.getMegaFx().triggerSlot(slot, 0.5f);
        instance.holdPads({slot});
        keep(instance.run(0.5));
        instance.holdPads({});
        instance.run(0.1);
    }
    for (int pad = 0; pad < 16; ++pad)
    {
        instance.engine.getDrumSampler().trigger(pad, 127);
        keep(instance.run(0.25));
    }
    return shares;
}

// Riff changes: a new eight-layer riff every two seconds, the blocks from each change on.
std::vector<double> riffChanges(const Scenario& scenario)
{
    Instance instance(scenario);
    instance.run(1.0);
    std::vector<double> shares;
    for (int change = 1; change <= std::max(2, int(secondsPerScenario / 6.0)); ++change)
    {
        instance.engine.getPlayback().playRiff(eightLayers(change));
        const auto more = instance.run(2.0);
        shares.insert(shares.end(), more.begin(), more.end());
    }
    return shares;
}

struct Row
{
    const char* name;
    int block;
    std::function<std::vector<double>()> run;
};
} // namespace

// quelto_engine_bench [--best-of N] [SECONDS [ROW [OUTPUT]]]: the audio time each scenario runs for, 60 s
// unless given; with ROW (counted from 1) only that row runs; with OUTPUT its sound is written there as raw
// floats, so that an optimisation can be shown to leave the sound as it was. With --best-of, each row runs N
// times over and every block counts with its cheapest run: each run does the same work block for block, so
// what the minimum leaves out is what other programs on a busy machine added.
int main(int argc, char** argv)
{
    int runs = 1;
    if (argc > 2 && std::string(argv[1]) == "--best-of")
    {
        runs = std::max(1, std::atoi(argv[2]));
        argc -= 2;
        argv += 2;
    }
    if (argc > 1)
        secondsPerScenario = std::max(1.0, std::atof(argv[1]));
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    if (argc > 3)
        rendered = std::fopen(argv[3], "wb");
    const juce::ScopedJuceInitialiser_GUI framework;
    std::printf("| %-70s | block | mean     | p99.9    | max      |\n", "work (48 kHz)");
    std::printf("|%s|-------|----------|----------|----------|\n", std::string(72, '-').c_str());
    const Row rows[] = {
        {light.name, light.block, [] { return steady(light); }},
        {usual.name, usual.block, [] { return steady(usual); }},
        {heavy.name, heavy.block, [] { return steady(heavy); }},
        {"first press of each effect pad (24) and drum pad (16), three players", usual.block, firstPresses},
        {"riff changes (eight layers for eight), with three players", usual.block,
         [] { return riffChanges(usual); }},
        {"riff changes (eight stretched layers for eight), with six players", heavy.block,
         [] { return riffChanges(heavy); }},
        {heavySmallBlocks.name, heavySmallBlocks.block, [] { return steady(heavySmallBlocks); }},
    };
    for (int row = 1; row <= int(std::size(rows)); ++row)
    {
        if (only != 0 && only != row)
            continue;
        auto best = rows[row - 1].run();
        for (int again = 1; again < runs; ++again)
        {
            std::FILE* keep = std::exchange(rendered, nullptr); // the sound is written once
            const auto shares = rows[row - 1].run();
            rendered = keep;
            for (size_t i = 0; i < std::min(best.size(), shares.size()); ++i)
                best[i] = std::min(best[i], shares[i]);
        }
        printRow(rows[row - 1].name, rows[row - 1].block, best);
    }
    if (rendered != nullptr)
        std::fclose(rendered);
    return 0;
}
