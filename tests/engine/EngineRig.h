#pragma once

#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "engine/QueltoAudioEngine.h"

#include "support/RealtimeGuard.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quelto::test
{
// One engine with its state and history, stepped block by block on the test's thread.
struct EngineRig
{
    explicit EngineRig(bool hosted = false) : channels(hosted ? 16 : 2)
    {
        state.isVstMode = hosted;
        state.fadeMultiplier = 1.0f;
        for (auto& player : state.playerSlotActive)
            player = false;
        state.playerInputCodes[0][0] = -1;
        engine = std::make_unique<QueltoAudioEngine>(state, history);
    }

    void prepare(double rate, int block)
    {
        sampleRate = rate;
        engine->prepareToPlay(block, rate);
    }

    // Processes `total` samples in blocks from `blockSize(index)`, the inputs from `input(channel, sample)`
    // and the host's view from `transport(sample at block start)`; hands every processed block to `onBlock`.
    void stream(int64_t total, const std::function<int(int)>& blockSize,
                const std::function<float(int, int64_t)>& input,
                const std::function<HostTransportInfo(int64_t)>& transport,
                const std::function<void(const juce::AudioBuffer<float>&, int64_t)>& onBlock)
    {
        juce::AudioBuffer<float> io(channels, maxBlockSize);
        int index = 0;
        for (int64_t done = 0; done < total;)
        {
            const int n = int(std::min<int64_t>(blockSize(index++), total - done));
            io.setSize(channels, n, false, false, true);
            io.clear();
            if (input)
                for (int c = 0; c < channels; ++c)
                    for (int k = 0; k < n; ++k)
                        io.setSample(c, k, input(c, position + k));
            const auto host = transport ? transport(position) : HostTransportInfo{};
            if (guarded)
            {
                const RealtimeScope watch;
                engine->process(juce::AudioSourceChannelInfo(&io, 0, n), host);
            }
            else
                engine->process(juce::AudioSourceChannelInfo(&io, 0, n), host);
            if (onBlock)
                onBlock(io, position);
            done += n;
            position += n;
        }
    }

    // The same, keeping every output channel.
    juce::AudioBuffer<float> run(int total, const std::function<int(int)>& blockSize,
                                 const std::function<float(int, int64_t)>& input = {},
                                 const std::function<HostTransportInfo(int64_t)>& transport = {})
    {
        juce::AudioBuffer<float> out(channels, total);
        const int64_t first = position;
        stream(total, blockSize, input, transport, [&](const juce::AudioBuffer<float>& io, int64_t at) {
            for (int c = 0; c < channels; ++c)
                out.copyFrom(c, int(at - first), io, c, 0, io.getNumSamples());
        });
        return out;
    }

    void activatePlayer(int index)
    {
        engine->preparePlayerSlot(index);
        state.playerSlotActive[size_t(index)] = true;
    }

    int channels; // a host's eight stereo buses, or a stereo device
    QueltoAudioState state;
    RiffHistory history;
    std::unique_ptr<QueltoAudioEngine> engine;
    double sampleRate = 48000.0;
    int64_t position = 0;
    int maxBlockSize = 8192; // the largest block a test hands in
    bool guarded = false;    // count allocations, frees and locks inside process
};

// The rig's engine run block after block on a thread of its own, as a device would, until the runner is
// destroyed. `fill` writes each block's inputs before it is processed (silence without it); `pause` is left
// between blocks.
class AudioThread
{
public:
    AudioThread(EngineRig& rig, int blockSize, std::function<void(juce::AudioBuffer<float>&)> fill = {},
                std::chrono::milliseconds pause = {})
        : thread([this, &rig, blockSize, fill = std::move(fill), pause] {
              juce::AudioBuffer<float> io(rig.channels, blockSize);
              while (!stopping.load())
              {
                  io.clear();
                  if (fill)
                      fill(io);
                  rig.engine->process(juce::AudioSourceChannelInfo(&io, 0, blockSize), {});
                  done.fetch_add(1);
                  if (pause.count() > 0)
                      std::this_thread::sleep_for(pause);
              }
          })
    {
    }
    ~AudioThread() { stop(); }

    int blocks() const { return done.load(); }
    // Returns once `count` more blocks have been processed.
    void awaitBlocks(int count) const
    {
        for (const int until = done.load() + count; done.load() < until;)
            std::this_thread::yield();
    }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::atomic<int> done{0};
    std::thread thread;
};

// A host transport that plays from sample 0 at `bpm`.
inline std::function<HostTransportInfo(int64_t)> hostPlaying(double bpm, double rate)
{
    return [=](int64_t at) {
        HostTransportInfo info;
        info.hasBpm = info.hasPpqPosition = info.isPlaying = true;
        info.bpm = bpm;
        info.ppqPosition = double(at) * bpm / 60.0 / rate;
        return info;
    };
}

// A riff of the given layers, recorded at `bpm` and `rate`, `bars` long.
inline Riff makeRiff(std::vector<juce::AudioBuffer<float>> layers, double bpm, double rate, float bars)
{
    Riff riff;
    riff.bpm = bpm;
    riff.sourceSampleRate = rate;
    riff.bars = bars;
    riff.layers = int(layers.size());
    riff.layerBuffers = std::move(layers);
    return riff;
}

// A block-size pattern: fixed, or varying between odd sizes.
inline std::function<int(int)> fixedBlocks(int size)
{
    return [size](int) { return size; };
}

inline std::function<int(int)> varyingBlocks(int smallest, int largest)
{
    return [=](int i) {
        const int64_t k = i; // long runs count past where i * i fits an int
        return smallest + int((k * 397 + (k * k) % 89) % (largest - smallest + 1));
    };
}
} // namespace quelto::test
