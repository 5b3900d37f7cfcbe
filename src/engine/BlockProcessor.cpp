/*
 * Takes one host callback from the host's channel layout to the engine's and back. routeInputs
 * picks the buffer the engine works in, either the host's own or the scratch buffer; the engine
 * renders in place there, and routeOutputs copies back only if the scratch buffer was used. The
 * sizes, bus maps and channel counts set by prepare and setLayout are shared by both routing
 * steps, so they must not change while a block runs. The load figures cross from the audio thread
 * to the reader through atomics.
 */
#include "engine/BlockProcessor.h"

#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <sched.h>

namespace quelto
{
namespace
{
constexpr int hostedScratchChannels = 16;
constexpr int standaloneScratchChannels = 2;
constexpr int hostedScratchMinimum = 4096;
constexpr int defaultPromotionBlock = 256;

// The largest block for which this thread was promoted already; several instances on one thread share it.
thread_local int promotedForBlock = 0;

// A failed query counts as not real-time, so the caller goes on to ask for promotion. Batch and
// idle are named because they too differ from SCHED_OTHER without being real-time classes.
bool runsRealtime() noexcept
{
    int policy = SCHED_OTHER;
    sched_param parameters{};
    return pthread_getschedparam(pthread_self(), &policy, &parameters) == 0 && policy != SCHED_OTHER &&
           policy != SCHED_BATCH && policy != SCHED_IDLE;
}

// Lock-free maximum: a failed exchange reloads `seen`, so the loop ends once `value` is stored or
// something at least as large is there. With 5 held, a value of 3 writes nothing.
template <typename T>
void raiseTo(std::atomic<T>& maximum, T value) noexcept
{
    T seen = maximum.load();
    while (value > seen && !maximum.compare_exchange_weak(seen, value))
    {
    }
}
} // namespace

// Buses past maxBuses and channels past a bus's second are left out. A mono bus reads {index, -1}
// and a bus without channels {-1, -1}; the routing skips every -1.
HostBusLayout HostBusLayout::of(const juce::AudioProcessor& processor)
{
    HostBusLayout layout;
    auto read = [](const juce::AudioProcessor& p, bool input, int& count, auto& channels) {
        count = std::min(p.getBusCount(input), maxBuses);
        for (int i = 0; i < count; ++i)
        {
            channels[size_t(i)] = {-1, -1};
            if (const auto* bus = p.getBus(input, i))
                for (int c = 0; c < std::min(2, bus->getNumberOfChannels()); ++c)
                    channels[size_t(i)][size_t(c)] = bus->getChannelIndexInProcessBlockBuffer(c);
        }
    };
    read(processor, true, layout.numInputBuses, layout.inputChannels);
    read(processor, false, layout.numOutputBuses, layout.outputChannels);
    return layout;
}

HostBusLayout HostBusLayout::stereoPairs(int count)
{
    HostBusLayout layout;
    layout.numInputBuses = layout.numOutputBuses = std::min(count, maxBuses);
    for (int i = 0; i < layout.numInputBuses; ++i)
        layout.inputChannels[size_t(i)] = layout.outputChannels[size_t(i)] = {2 * i, 2 * i + 1};
    return layout;
}

// Each optional figure has its own flag, because a host may give a tempo but no position. A reader
// must check the flag before using the value.
HostTransportInfo readHostTransport(juce::AudioPlayHead* playHead) noexcept
{
    HostTransportInfo info;
    if (playHead == nullptr)
        return info;
    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return info;
    if (const auto ns = position->getHostTimeNs())
    {
        info.hostTimeNs = *ns;
        info.hasHostTime = true;
    }
    if (const auto bpm = position->getBpm())
    {
        info.bpm = *bpm;
        info.hasBpm = true;
    }
    if (const auto ppq = position->getPpqPosition())
    {
        info.ppqPosition = *ppq;
        info.hasPpqPosition = true;
    }
    info.isPlaying = position->getIsPlaying();
    return info;
}

void BlockProcessor::prepare(double newSampleRate, int samplesPerBlock, bool hosted, int ins, int outs)
{
    sampleRate = newSampleRate;
    // At 48000 Hz this is 480 samples. It is kept at 1 or more because `process` divides by it.
    restartFadeLength = std::max(1, int(std::lround(newSampleRate * restartFadeSeconds)));
    totalIns = ins;
    totalOuts = outs;
    // A hosted block of 512 gets 4096 samples and one of 4096 gets 8192, which leaves room for
    // callbacks longer than announced.
    const int samples = hosted ? std::max(2 * samplesPerBlock, hostedScratchMinimum) : 2 * samplesPerBlock;
    const int channels = std::max({hosted ? hostedScratchChannels : standaloneScratchChannels, ins, outs});
    // routeInputs sets the scratch buffer to the dimensions of the current block, so after such a
    // block this comparison differs and a repeated prepare restores the full size.
    if (scratch.getNumChannels() != channels || scratch.getNumSamples() != samples)
        scratch.setSize(channels, samples);
}

void BlockProcessor::setLayout(const HostBusLayout& newLayout, int ins, int outs) noexcept
{
    layout = newLayout;
    totalIns = ins;
    totalOuts = outs;
}

bool BlockProcessor::isMultiBus() const noexcept
{
    return state.isVstMode.load() && (layout.numInputBuses > 1 || layout.numOutputBuses >= 2);
}

BlockProcessor::Outcome BlockProcessor::process(juce::AudioBuffer<float>& buffer,
                                                const juce::MidiBuffer& midi,
                                                const HostTransportInfo& transport, int announcedBlockSize,
                                                bool primaryInstance) noexcept
{
    // Taken before the routing, so that the load covers the whole callback. The silent return
    // below records no load.
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    Outcome outcome;
    state.lastBlockSize.store(n);
    // Holds the largest block seen, while lastBlockSize follows the current one.
    if (n > state.hostBufferSize.load())
        state.hostBufferSize.store(n);
    if (state.isVstMode.load())
        promoteThread(n, announcedBlockSize);

    // Decided once per block: the mode is an atomic that may change meanwhile, and both routing
    // steps must take the same path.
    const bool multiBus = isMultiBus();
    auto& processing = routeInputs(buffer, multiBus);

    // The standalone application stays silent until a jam is open.
    if (!state.jamActive.load() && !state.isVstMode.load())
    {
        processing.clear();
        for (int c = 0; c < std::min(totalOuts, buffer.getNumChannels()); ++c)
            buffer.clear(c, 0, n);
        return outcome;
    }

    engine.handleNotes(midi, n);
    engine.process(juce::AudioSourceChannelInfo(&processing, 0, n), transport);
    engine.endNotes(n); // also moves the drum-hit clock on, in step with the audio histories
    outcome.engineRan = true;

    // The exchange consumes the request, so one request starts one ramp, and a request during a
    // ramp starts it again from silence. In spite of the flag's name the gain rises.
    if (state.fadeOutRequest.exchange(false))
        restartFadeRemaining = restartFadeLength;
    if (restartFadeRemaining > 0 && processing.getNumChannels() > 0)
    {
        const int count = std::min(n, restartFadeRemaining);
        // The ramp spans blocks. With a length of 480 and blocks of 128 it runs 0 to 0.27, to
        // 0.53, to 0.8, and reaches 1 over the first 96 samples of the fourth block.
        const int done = restartFadeLength - restartFadeRemaining;
        const float from = float(done) / float(restartFadeLength);
        const float to = float(done + count) / float(restartFadeLength);
        for (int c = 0; c < processing.getNumChannels(); ++c)
            processing.applyGainRamp(c, 0, count, from, to);
        restartFadeRemaining -= count;
    }

    if (primaryInstance && sampleRate > 0.0)
    {
        // At 48000 Hz the period is 1600 samples: blocks of 512 make telemetry due on the fourth,
        // at 2048, and 448 carry over, which keeps the average rate right. A block longer than
        // several periods still reports once.
        const double period = sampleRate / telemetryPerSecond;
        telemetryAccumulator += n;
        if (telemetryAccumulator >= period)
        {
            while (telemetryAccumulator >= period)
                telemetryAccumulator -= period;
            outcome.telemetryDue = true;
        }
    }

    routeOutputs(buffer, processing, multiBus);
    recordLoad(startTicks, n);
    return outcome;
}

// Returns the buffer to render in; routeOutputs recognises the in-place case by comparing its
// address with the host's buffer.
juce::AudioBuffer<float>& BlockProcessor::routeInputs(juce::AudioBuffer<float>& buffer,
                                                      bool multiBus) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (multiBus)
    {
        // Every input bus becomes one channel pair, whatever the host's own channel layout.
        const int wanted = std::max(
            {2 * std::max(layout.numInputBuses, layout.numOutputBuses), totalIns, totalOuts, channels});
        scratch.setSize(wanted, n, false, false, true); // within the prepared size: no allocation
        // Pairs whose bus has a -1 channel receive no copy below and would otherwise repeat old
        // samples.
        scratch.clear();
        for (int i = 0; i < layout.numInputBuses; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const int from = layout.inputChannels[size_t(i)][size_t(c)];
                if (from >= 0 && from < channels)
                    scratch.copyFrom(2 * i + c, 0, buffer, from, 0, n);
            }
        return scratch;
    }
    if (channels >= totalIns && channels >= totalOuts)
    {
        // Outputs without a matching input arrive with undefined content, and the engine works in
        // this same buffer.
        for (int c = totalIns; c < totalOuts; ++c)
            buffer.clear(c, 0, n);
        return buffer;
    }
    // The host gave fewer channels than declared, so inputs it did not supply read as silence.
    scratch.setSize(std::max({channels, totalIns, totalOuts}), n, false, false, true);
    for (int c = 0; c < scratch.getNumChannels(); ++c)
        if (c < std::min(totalIns, channels))
            scratch.copyFrom(c, 0, buffer, c, 0, n);
        else
            scratch.clear(c, 0, n);
    return scratch;
}

void BlockProcessor::routeOutputs(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& processing,
                                  bool multiBus) noexcept
{
    if (&processing == &buffer)
        return;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (multiBus)
    {
        // Host channels that belong to no mapped output would otherwise let the input through.
        buffer.clear();
        for (int j = 0; j < layout.numOutputBuses; ++j)
            for (int c = 0; c < 2; ++c)
            {
                const int to = layout.outputChannels[size_t(j)][size_t(c)];
                if (to >= 0 && to < channels && 2 * j + c < processing.getNumChannels())
                    buffer.copyFrom(to, 0, processing, 2 * j + c, 0, n);
            }
        return;
    }
    for (int k = 0; k < std::min(totalOuts, channels); ++k)
        if (k < processing.getNumChannels())
            buffer.copyFrom(k, 0, processing, k, 0, n);
        else
            buffer.clear(k, 0, n);
}

// Tries again only when a larger block comes along. With nothing announced, a block of 64 counts
// as 256, and a later block of 512 makes a second attempt.
void BlockProcessor::promoteThread(int numSamples, int announcedBlockSize) noexcept
{
    const int effective =
        std::max(numSamples, announcedBlockSize > 0 ? announcedBlockSize : defaultPromotionBlock);
    if (effective <= promotedForBlock)
        return;
    // Noted before the check, so that a thread which is real-time already is not queried on every
    // block.
    promotedForBlock = effective;
    if (runsRealtime())
        return;
    // There is no time-constraint policy here: first-in-first-out scheduling is the real-time class.
    quelto::platform::promoteCurrentThreadToRealtime();
}

// 512 samples at 48000 Hz last 10.67 ms, so 9 ms of work is a load of 0.84 and counts as an
// underrun. Whole milliseconds are kept for the maximum: 0.9 ms is recorded as 0.
void BlockProcessor::recordLoad(juce::int64 startTicks, int numSamples) noexcept
{
    const double seconds =
        juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks);
    const double blockSeconds = sampleRate > 0.0 ? numSamples / sampleRate : 0.0;
    const double load = blockSeconds > 0.0 ? seconds / blockSeconds : 0.0;
    raiseTo(peakLoad, load);
    raiseTo(maxBlockMs, uint32_t(seconds * 1000.0));
    if (load > overloadShare)
        underrunCount.fetch_add(1);
}

// The three figures are exchanged one after another, so a block that ends in between may have its
// figures split over two reports, but none is lost.
BlockProcessor::LoadReport BlockProcessor::takeLoadReport() noexcept
{
    return {underrunCount.exchange(0), peakLoad.exchange(0.0), maxBlockMs.exchange(0)};
}
} // namespace quelto
