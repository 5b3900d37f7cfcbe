#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "server/ServerCallbacks.h"
#include "state/FullState.h"
#include "state/StateDeltas.h"

#include <benchmark/benchmark.h>

namespace
{
// A jam of 20 riffs of eight layers with their peaks, the most the state carries, behind the history slots.
struct PublishedJam
{
    QueltoAudioState state;
    RiffHistory history;
    ServerCallbacks slots;
    std::map<std::string, std::string> cache;
    std::map<std::string, uint64_t> fingerprints;
    std::atomic<int> revision{-1};

    PublishedJam()
    {
        for (int r = 0; r < 20; ++r)
        {
            Riff riff;
            riff.id = juce::Uuid();
            riff.layerBuffers.assign(8, juce::AudioBuffer<float>(1, 16));
            riff.layers = 8;
            riff.waveformPeaks.assign(8, std::vector<float>(Riff::peaksPerLayer, 0.5f));
            history.addRiff(std::move(riff));
        }
        slots.getRiffs = [this]() -> const std::vector<Riff>& { return history.riffs; };
        slots.getRiffHistoryRevision = [this] { return static_cast<int>(history.revision.load()); };
        slots.withRiffs = [this](const std::function<void(const std::vector<Riff>&)>& visit) {
            const juce::SpinLock::ScopedLockType hold(history.lock);
            visit(history.riffs);
        };
        slots.getLayerVolumes = [] { return std::vector<float>(8, 1.0f); };
    }
};

// The periodic pass of an idle instrument: every fingerprint compared, nothing built.
void idleDeltaPass(benchmark::State& bench)
{
    PublishedJam jam;
    const quelto::state::DeltaMemory memory{jam.cache, jam.revision, jam.fingerprints};
    quelto::state::buildStateDeltaMessages(jam.slots, jam.state, memory, 1000);
    for (auto _ : bench)
        benchmark::DoNotOptimize(quelto::state::buildStateDeltaMessages(jam.slots, jam.state, memory, 1000));
}
BENCHMARK(idleDeltaPass);

// A pass after one fader move.
void oneTopicDeltaPass(benchmark::State& bench)
{
    PublishedJam jam;
    const quelto::state::DeltaMemory memory{jam.cache, jam.revision, jam.fingerprints};
    int step = 0;
    for (auto _ : bench)
    {
        jam.state.bpm = 100.0 + (++step % 2);
        benchmark::DoNotOptimize(quelto::state::buildStateDeltaMessages(jam.slots, jam.state, memory, 1000));
    }
}
BENCHMARK(oneTopicDeltaPass);

// The state a client receives when it connects, with the whole history and its peaks.
void firstFullState(benchmark::State& bench)
{
    PublishedJam jam;
    size_t bytes = 0;
    for (auto _ : bench)
    {
        const auto text =
            quelto::state::buildStateJson(jam.slots, {}, jam.state, jam.revision, true, false, 1000);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bench.counters["bytes"] = double(bytes);
}
BENCHMARK(firstFullState);
} // namespace
