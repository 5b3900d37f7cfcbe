#include "core/MessageThread.h"
#include "session/DiskWriter.h"
#include "session/LayerIdentity.h"
#include "session/RiffBufferCache.h"
#include "session/RiffPersistence.h"
#include "session/SessionManager.h"

#include <bit>

// Bringing a jam's layer audio back into the riffs of the history: background reads newest first, within the
// riff buffer cache's budget, and priority reads of a riff wanted now. Completions run on the message thread.
namespace quelto::riff_persistence
{
namespace
{
struct SlotRead
{
    RiffHistory* history = nullptr;
    juce::Uuid riffId;
    int slot = 0;
    int slotCount = 0;
    juce::File file;
    SessionContext context;
    size_t inFlightBytes = 0; // counted by the cache until the audio is in its slot
};

Riff* findRiff(RiffHistory& history, const juce::Uuid& id)
{
    const int at = history.indexOf(id);
    return at >= 0 ? &history.riffs[(size_t)at] : nullptr;
}

// Message thread. Counts distinct slots, so a slot read twice never completes a riff that still lacks one.
void completeSlotRead(const SlotRead& read, juce::AudioBuffer<float> buffer, double rate)
{
    auto& history = *read.history;
    auto* cache = read.context.cache;
    auto* manager = read.context.manager;
    if (cache != nullptr && read.inFlightBytes > 0)
        cache->removeInFlight(read.inFlightBytes);

    size_t bytes = 0;
    bool completed = false;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = findRiff(history, read.riffId);
        if (riff == nullptr || riff->audioLoaded.load() || read.slot >= riff->numSlots())
            return;
        auto& arrived = manager->arrivedSlots(read.riffId);
        const auto bit = uint32_t{1} << read.slot;
        if ((arrived & bit) != 0)
            return;
        arrived |= bit;
        if (buffer.getNumSamples() > 0)
        {
            if (rate > 0.0)
                riff->sourceSampleRate = rate;
            manager->durableLayers().add(read.file);
        }
        riff->layerBuffers[(size_t)read.slot] = std::move(buffer);
        const int distinct = std::popcount(arrived);
        riff->slotsLoaded = distinct;
        if (distinct < read.slotCount)
        {
            history.bumpRevision();
            return;
        }
        riff->audioLoaded = true;
        riff->loadRequested = false;
        riff->computePeaks();
        for (auto& layer : riff->layerBuffers)
            bytes +=
                static_cast<size_t>(layer.getNumChannels()) * static_cast<size_t>(layer.getNumSamples()) * 4;
        history.bumpRevision();
        completed = true;
    }
    if (!completed)
        return;
    manager->arrivedSlots(read.riffId) = 0;
    manager->prioritisedRiffs().erase(read.riffId);
    // Every riff that holds audio is the cache's to count, however it was loaded.
    if (cache != nullptr)
    {
        cache->onRiffLoaded(read.riffId, bytes);
        manager->evictIfNeeded(history);
    }
    if (manager->riffLoadedCallback)
        manager->riffLoadedCallback(read.riffId);
}

void postCompletion(const SlotRead& read, juce::AudioBuffer<float> buffer, double rate)
{
    auto shared = std::make_shared<juce::AudioBuffer<float>>(std::move(buffer));
    postToMessageThread(read.context.manager->livenessToken(),
                        [read, shared, rate] { completeSlotRead(read, std::move(*shared), rate); });
}

// Sets a riff up for reading under the history's lock; returns the slot reads to queue (none when it has no
// slots or is not there). Files are looked up after the lock is let go.
std::vector<SlotRead> prepareRiff(RiffHistory& history, const juce::Uuid& id, const SessionContext& context,
                                  bool keepArrivals)
{
    std::vector<juce::String> layerIds;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = findRiff(history, id);
        if (riff == nullptr)
            return {};
        const int count = slotCountOf(*riff);
        riff->layerBuffers.resize((size_t)std::max(count, 0));
        if (!keepArrivals)
        {
            riff->slotsLoaded = 0;
            context.manager->arrivedSlots(id) = 0;
        }
        riff->loadRequested = true;
        layerIds = riff->layerIds;
        layerIds.resize((size_t)std::max(count, 0));
    }
    std::vector<SlotRead> reads;
    const int count = static_cast<int>(layerIds.size());
    for (int slot = 0; slot < count; ++slot)
        reads.push_back({&history, id, slot, count,
                         layer_identity::layerFileFor(context.jamDir, layerIds[(size_t)slot], id, slot),
                         context, 0});
    return reads;
}

// A riff that background loading leaves on disk for now goes back to not requested, so that it loads when
// it is wanted; the riff being loaded for playing is read at once instead.
void deferRiff(RiffHistory& history, const juce::Uuid& id, const SessionContext& context)
{
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = findRiff(history, id);
        if (riff == nullptr || riff->audioLoaded.load() || context.manager->arrivedSlots(id) != 0 ||
            context.manager->prioritisedRiffs().count(id) > 0)
            return;
        riff->loadRequested = false;
        riff->layerBuffers.clear();
        history.bumpRevision();
    }
    if (context.cache != nullptr && context.cache->isProtected(id))
        context.manager->prioritiseRiff(id, history);
}

// Disk thread: reads a whole riff when it fits the cache's budget.
void readRiffWithinBudget(std::vector<SlotRead> reads)
{
    auto& history = *reads.front().history;
    auto* cache = reads.front().context.cache;
    const auto id = reads.front().riffId;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = findRiff(history, id);
        if (riff == nullptr || riff->audioLoaded.load())
            return;
    }
    size_t bytes = 0;
    for (auto& read : reads)
    {
        int channels = 0;
        juce::int64 samples = 0;
        double rate = 0.0;
        if (DiskWriter::probeFlac(read.file, channels, samples, rate))
            bytes += static_cast<size_t>(channels) * static_cast<size_t>(samples) * sizeof(float);
    }
    if (!cache->isProtected(id) && !cache->hasRoomFor(history, bytes))
    {
        const auto context = reads.front().context;
        postToMessageThread(context.manager->livenessToken(),
                            [&history, id, context] { deferRiff(history, id, context); });
        return;
    }
    for (auto& read : reads)
    {
        auto decoded = DiskWriter::readFlac(read.file);
        read.inFlightBytes = static_cast<size_t>(decoded.buffer.getNumChannels()) *
                             static_cast<size_t>(decoded.buffer.getNumSamples()) * sizeof(float);
        cache->addInFlight(read.inFlightBytes);
        postCompletion(read, std::move(decoded.buffer), decoded.sampleRate);
    }
}

void queueReads(const std::vector<SlotRead>& reads, DiskWriter& writer, bool priority)
{
    auto enqueue = [&](const SlotRead& read) {
        writer.enqueueRead(
            read.file.getFullPathName(),
            [read, token = read.context.manager->livenessToken()](juce::AudioBuffer<float> buffer,
                                                                  double rate) {
                if (const auto alive = token.lock())
                    completeSlotRead(read, std::move(buffer), rate);
            },
            priority);
    };
    // Each priority read goes to the front, so queuing them last slot first runs them in slot order.
    if (priority)
        std::for_each(reads.rbegin(), reads.rend(), enqueue);
    else
        std::for_each(reads.begin(), reads.end(), enqueue);
}
} // namespace

int slotCountOf(const Riff& riff)
{
    const auto most = std::max({static_cast<size_t>(std::max(riff.layers, 0)), riff.layerIds.size(),
                                riff.layerBars.size(), riff.waveformPeaks.size()});
    return static_cast<int>(std::min(most, static_cast<size_t>(Riff::maxLayers)));
}

void scheduleAudioLoading(RiffHistory& history, const juce::Uuid& requestedId, const SessionContext& context)
{
    if (!juce::File(context.jamDir).isDirectory())
        return;
    std::vector<juce::Uuid> pending;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        for (auto& riff : history.riffs)
            if (!riff.audioLoaded.load())
                pending.push_back(riff.id);
    }
    std::vector<juce::Uuid> order;
    if (!requestedId.isNull())
        if (auto at = std::find(pending.begin(), pending.end(), requestedId); at != pending.end())
        {
            order.push_back(requestedId);
            pending.erase(at);
        }
    order.insert(order.end(), pending.rbegin(), pending.rend());

    for (auto& id : order)
    {
        auto reads = prepareRiff(history, id, context, false);
        if (reads.empty())
            continue;
        if (context.cache == nullptr)
        {
            queueReads(reads, *context.writer, false);
            continue;
        }
        context.writer->enqueueTask([reads = std::move(reads)] { readRiffWithinBudget(reads); },
                                    DiskWriter::TaskKind::Cancellable);
    }
}

void prioritiseRiff(const juce::Uuid& riffId, RiffHistory& history, const SessionContext& context)
{
    if (!juce::File(context.jamDir).isDirectory())
        return;
    bool alreadyRequested = false;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = findRiff(history, riffId);
        if (riff == nullptr || riff->audioLoaded.load())
            return;
        alreadyRequested = riff->loadRequested.load();
    }
    const auto reads = prepareRiff(history, riffId, context, alreadyRequested);
    if (!reads.empty())
        context.manager->prioritisedRiffs().insert(riffId);
    queueReads(reads, *context.writer, true);
}
} // namespace quelto::riff_persistence
