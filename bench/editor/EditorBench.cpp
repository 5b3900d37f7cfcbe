#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "engine/QueltoAudioEngine.h"
#include "ui/NativeUIPanel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// The native pages as the editor builds them, over an engine whose player 1 has played for a minute.
struct Pages
{
    juce::ScopedJuceInitialiser_GUI framework;
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine{state, history};
    NativeUIPanel panel{state.activeTab[0]};
    MixerTabController mixer{panel.mixerPanel, engine, state};
    ModTabController mod{panel.modPanel, panel.inputPanel, engine, state};
    InputTabController input{panel.inputPanel, engine, state};

    Pages()
    {
        state.playerSlotActive[0] = true;
        engine.prepareToPlay(block, rate);
        auto& retro = engine.getPlayerRetro(0);
        std::vector<float> samples(block);
        for (int written = 0; written < int(60 * rate); written += block)
        {
            for (int k = 0; k < block; ++k)
                samples[size_t(k)] = 0.5f * std::sin(float(written + k) * 0.01f);
            const float* channels[] = {samples.data(), samples.data()};
            retro.pushBlock(channels, 2, block);
        }
        panel.setSize(480, 900);
        mixer.attachCallbacks({}, {}, {}, {});
        mod.attachCallbacks();
        input.attachCallbacks();
        state.activeTab[0] = 3; // the MIXER page refreshes its strips too
    }

    void tick()
    {
        panel.waveformPanel.updateWaveform(engine, 120.0);
        input.updateVisuals();
        mixer.updateVisuals(history);
        mod.updateVisuals();
    }
};

Pages& pages()
{
    static Pages instance;
    return instance;
}

// One refresh of the editor's tick with the native pages behind the web view, as always.
void hiddenTick(benchmark::State& run)
{
    auto& p = pages();
    for (auto _ : run)
        p.tick();
}
BENCHMARK(hiddenTick)->Unit(benchmark::kMicrosecond);

// What a shown panel would pay per frame for its section strips: the refresh and one paint.
void shownStripsFrame(benchmark::State& run)
{
    auto& p = pages();
    auto& strips = p.panel.waveformPanel;
    juce::Image canvas(juce::Image::ARGB, strips.getWidth(), strips.getHeight(), true);
    for (auto _ : run)
    {
        p.tick();
        juce::Graphics g(canvas);
        strips.paintEntireComponent(g, false);
    }
}
BENCHMARK(shownStripsFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
