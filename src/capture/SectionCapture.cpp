/*
 * Builds a new riff from a copy of the playing one and the bars a player has just played. The
 * tempo, length, end frame and tab are read once into a Take, so that the player's loop and the
 * drum bus loops are cut from the same span. The copy then goes through fixed stages: match the
 * sample rate, drop what the mixer silences, merge the take, plan the mixer values, add drum
 * layers, and rearrange the slots. Layer numbers noted before the first change are looked up again
 * after the last one, which tells the caller where each old layer went. Invalid rates, tempos or
 * lengths give no capture at all.
 */
#include "capture/SectionCapture.h"

#include "capture/CaptureAlignment.h"
#include "capture/CapturePlanning.h"
#include "capture/DrumLayers.h"
#include "capture/HomingArrangement.h"
#include "core/QueltoLogger.h"
#include "core/RiffLayerOps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quelto
{
namespace
{
// A fader at or under this level, 60 dB below unity, counts as closed, and its layer is left out
// of the capture.
constexpr float audibleFader = 0.001f;
constexpr int tabFx = 1;
constexpr int tabMixer = 3;
constexpr int beatsPerBar = 4;

// The fixed values of one capture, taken at its start.
struct Take
{
    double sampleRate = 0.0;
    double bpm = 120.0;
    float bars = 0.0f;
    // In samples, without the seam.
    int loopLen = 0;
    // Extra samples read along with the loop for its seam, so the region taken from the buffer is
    // loopLen + xf long.
    int xf = 0;
    int player = 1;
    // The frame of the buffers' clock at which the loop ends.
    uint64_t anchor = 0;
    double beatAtAnchor = 0.0;
    double latencyBeats = 0.0; // input, output and one block: how late the heard sound was recorded
    int activeTab = 0;
    uint8_t selectedMask = 0;
    // Set when the FX tab is active and at least one layer is selected. The take is then committed
    // through commitFX instead of being merged as a new layer.
    bool fxBounce = false;
};

// Players count from 1, so index 0 of the per-player arrays belongs to player 1.
int clampPlayer(int player) noexcept
{
    return std::clamp(player, 1, CaptureSources::numPlayers);
}

// Every slot gets a stable number, so that a layer can be followed when the capture moves it.
void completeLayerOrder(Riff& riff)
{
    const int n = std::max<int>(riff.layers, riff.numSlots());
    if (static_cast<int>(riff.layerOrder.size()) >= n)
        return;
    // A list {0, 1} on a riff of four slots becomes {0, 1, 2, 3}. Slot 0 is left out of the loop
    // because 0 is a valid number there, while elsewhere it means that none was given.
    riff.layerOrder.resize((size_t)n, 0);
    for (int k = 1; k < n; ++k)
        if (riff.layerOrder[(size_t)k] == 0)
            riff.layerOrder[(size_t)k] = k;
    // Kept at or above the slot count, so that layers added later do not get a number filled in
    // here.
    riff.nextLayerOrder = std::max(riff.nextLayerOrder, n);
}

// Drops what the mixer does not let through, and gives the slots it dropped. The stored mutes then follow the
// live mixer: what remains is heard, so the merges below must not drop it for a mute the riff still
// remembers.
uint8_t pruneByLiveMixer(Riff& riff, const LiveMixer& mixer)
{
    uint8_t dropped = 0;
    for (int i = 0; i < std::min(captureSlots, riff.numSlots()); ++i)
    {
        if (!mixer.faders.muted[(size_t)i] && mixer.faders.volumes[(size_t)i] > audibleFader)
            continue;
        // Only slots that held audio are reported. Closing slots 1 and 4, both filled, gives 0x12;
        // a closed free slot lost nothing.
        if (!riff.isSlotFree(i))
            dropped |= uint8_t(1u << i);
        riff.layerBuffers[(size_t)i].setSize(0, 0);
        if ((size_t)i < riff.layerIds.size())
            riff.layerIds[(size_t)i] = {};
    }
    for (size_t i = 0; i < riff.layerMuted.size(); ++i)
        riff.layerMuted[i] = false;
    // The merge decides by this count whether the riff is full, so it has to reflect the slots
    // just emptied.
    riff.layers = riff_layers::countLayers(riff);
    return dropped;
}

Take takeValues(const CaptureSources& sources, const QueltoAudioState& state, const SectionRequest& request,
                int loopLen)
{
    Take take;
    take.sampleRate = sources.sampleRate;
    take.bpm = state.bpm.load(std::memory_order_acquire);
    take.bars = request.bars;
    take.loopLen = loopLen;
    take.xf = capture::seamCrossfadeLength(loopLen, take.sampleRate);
    take.player = request.player;
    const int p = clampPlayer(request.player);
    const auto* clockBuffer = sources.player(p);
    const uint64_t now = clockBuffer != nullptr ? clockBuffer->getTotalWritten() : 0;
    take.anchor = request.endFrame != 0 ? request.endFrame : now;
    // The playhead belongs to `now`, while the anchor may lie earlier. At 120 bpm and 48000 Hz an
    // anchor 24000 frames back is one beat earlier.
    take.beatAtAnchor = capture::beatAtFrame(state.playhead.load(std::memory_order_acquire), now, take.anchor,
                                             take.bpm, take.sampleRate);
    const int latency = state.inputLatencySamples.load(std::memory_order_acquire) +
                        state.outputLatencySamples.load(std::memory_order_acquire) +
                        state.lastBlockSize.load(std::memory_order_acquire);
    // Samples to seconds to beats: 2400 samples at 48000 Hz are 0.05 s, which at 120 bpm is 0.1
    // beat.
    take.latencyBeats = latency / take.sampleRate * take.bpm / 60.0;
    take.activeTab = state.activeTab[(size_t)p - 1].load(std::memory_order_acquire);
    take.selectedMask = state.playerSelectedLayers[(size_t)p - 1].load(std::memory_order_acquire);
    take.fxBounce = take.selectedMask != 0 && take.activeTab == tabFx;
    return take;
}

// The player's last loopLen samples as a seamless loop, or nothing.
std::optional<juce::AudioBuffer<float>> playerLoop(const CaptureSources& sources, const Take& take)
{
    const auto* buffer = sources.player(take.player);
    // The buffer must hold the loop and its seam. The seam is subtracted from the capacity, not
    // added to the length, because a length near the int limit would overflow.
    if (buffer == nullptr || take.loopLen > buffer->getCapacity() - take.xf)
        return std::nullopt;
    juce::AudioBuffer<float> region;
    buffer->getAudioRegionEndingAt(region, take.loopLen + take.xf, take.anchor);
    // The seam cut counts on both parts being complete, so a region of another length gives no
    // loop.
    if (region.getNumSamples() != take.loopLen + take.xf)
        return std::nullopt;
    capture::cutLoopWithSeam(region, take.loopLen, take.xf);
    return region;
}

// The cut loop starts wherever the anchor happened to fall; rotating it by this amount lines it up
// with the beat. The span is passed in beats, so 2 bars give 8.
int rotationFor(const Take& take, double phase)
{
    return capture::phaseShiftSamples(phase, double(take.bars) * beatsPerBar, take.loopLen);
}

// What adding the take did to the riff. The slots are numbered as they were before homing, and
// buildSectionCapture translates them afterwards.
struct MergeOutcome
{
    // Slots that received new audio; a bounce is reported in bounceSlot instead.
    std::vector<int> newSlots;
    bool summed = false;
    // Where the old layers of a full riff were summed, or -1 when no sum was needed.
    int summedSlot = -1;
    bool dropped = false;
    int bounceSlot = -1;
};

MergeOutcome addPlayerTake(Riff& riff, const CaptureSources& sources, const Take& take)
{
    MergeOutcome outcome;
    auto loop = playerLoop(sources, take);
    // Without a loop the capture still goes on and yields the remaining layers as a new riff.
    if (!loop)
        return outcome;
    // A player follows what is heard, and that was recorded later by the latency, so the take is
    // moved back: an anchor at beat 16 with 0.1 beat of latency counts as 15.9. A bounce uses the
    // beat at the anchor as it is.
    const double phase = take.fxBounce ? take.beatAtAnchor : take.beatAtAnchor - take.latencyBeats;
    if (loop->getNumSamples() == take.loopLen)
        capture::rotateLeft(*loop, rotationFor(take, phase));
    const float peak = capture::conditionPlayerLoop(*loop);

    // Returns before the silence check and the sum of a full riff, so neither of them applies to a
    // bounce.
    if (take.fxBounce)
    {
        outcome.bounceSlot =
            riff_layers::commitFX(riff, *loop, take.selectedMask, take.bpm, take.bars, take.player);
        return outcome;
    }
    // Checked before the sum below, so that a silent take does not fold a full riff into one layer
    // for nothing.
    if (peak <= capture::silencePeak)
    {
        QueltoLogger::log("CAPTURE", "Skipping dead-silent player layer (maxAbs=" + juce::String(peak) + ")");
        return outcome;
    }
    // A full riff has no room for the take, so its layers are summed into one first. The slot is
    // kept because whereLayersWent sends the summed layers there.
    if (riff.layers >= Riff::maxLayers)
    {
        outcome.summedSlot = riff_layers::sumToSingleLayer(riff, take.player);
        outcome.summed = true;
    }
    // A negative slot means that the merge found no place, for example when locked layers were
    // kept out of the sum.
    if (const int slot = riff_layers::merge(riff, *loop, take.bars, take.bpm, take.player); slot >= 0)
        outcome.newSlots.push_back(slot);
    else
    {
        outcome.dropped = true;
        QueltoLogger::log("CAPTURE", "No free layer slot: every layer is locked or kept, take of player " +
                                         juce::String(take.player) + " dropped");
    }
    return outcome;
}

// Called after the merge and again after the drum layers, as both can change the count. A riff
// left without layers gets a length of 0 bars, and a bounce keeps the count and length it already
// has.
void recountForNormalPath(Riff& riff, const Take& take)
{
    if (take.fxBounce)
        return;
    riff.layers = riff_layers::countLayers(riff);
    if (riff.layers == 0)
        riff.bars = 0.0f;
}

void setRiffValues(Riff& riff, const Take& take, int historySize)
{
    // A fresh id makes the capture a riff of its own beside the one it was copied from.
    riff.id = juce::Uuid();
    // The audio was built in memory, so there is no load to wait for.
    riff.audioLoaded.store(true);
    riff.bpm = take.bpm;
    riff.sourceSampleRate = take.sampleRate;
    riff.name = "Riff " + juce::String(historySize + 1);
    riff.captureTime = juce::Time::currentTimeMillis();
    riff.source = take.activeTab == tabMixer ? "Mixer Bounce"
                  : take.activeTab == tabFx  ? "FX Bounce"
                                             : "Microphone";
}

// These lists still describe the slots before the plan. They are emptied so that no old value
// mixes with those that applyDecisions and carryPumpAndReverse write.
void clearMixerLists(Riff& riff)
{
    riff.gains.clear();
    riff.layerMuted.clear();
    riff.layerDucked.clear();
    riff.layerReversed.clear();
    riff.layerVolumeTouched.clear();
    riff.layerLocked.clear();
    riff.layerFaderLevels.clear();
}

CapturePlanInput planInput(Riff& riff, const LiveMixer& mixer, const Take& take, const MergeOutcome& merged)
{
    CapturePlanInput input;
    // The mutes and the loudness are worked out while the riff still has its lists; further down
    // they are moved out or cleared.
    const auto mutes = planCaptureMutes(riff, mixer.faders, take.fxBounce, merged.newSlots);
    // Slots that will be muted are passed along, so that the gain can follow what will be heard.
    input.gain = mixGainForRms(measureMixRms(riff, mutes.muted));
    input.layerCategories = std::move(riff.layerInstrumentCategories);
    input.layerOrigins = std::move(riff.layerClassificationOrigins);
    input.layerRoles = std::move(riff.layerCompositeRoles);
    // A moved-from vector may hold anything, so it is cleared to be surely empty.
    riff.layerInstrumentCategories.clear();
    riff.layerClassificationOrigins.clear();
    riff.layerCompositeRoles.clear();
    input.fxBounce = take.fxBounce;
    input.summed = merged.summed;
    input.summedSlot = merged.summedSlot;
    // This is a copy. Later steps that add or drop new slots have to update both this list and the
    // caller's.
    input.newSlots = merged.newSlots;
    input.mixer = mixer.faders;
    input.plannedMutes = mutes.muted;
    clearMixerLists(riff);
    return input;
}

// Silent new slots of a drum-context capture carry nothing worth keeping.
void dropSilentNewSlots(Riff& riff, CapturePlanInput& input, std::vector<int>& newSlots)
{
    const auto before = newSlots.size();
    // The test also does the cleanup: a slot about to leave the list loses its audio and its
    // content id first. Slot numbers outside the riff leave the list without touching a buffer.
    std::erase_if(newSlots, [&](int s) {
        if (s >= 0 && s < riff.numSlots() &&
            capture::peakOf(riff.layerBuffers[(size_t)s]) > capture::silencePeak)
            return false;
        if (s >= 0 && s < riff.numSlots())
        {
            riff.layerBuffers[(size_t)s].setSize(0, 0);
            if ((size_t)s < riff.layerIds.size())
                riff.layerIds[(size_t)s] = {};
        }
        return true;
    });
    // An unchanged size means that nothing was emptied, so the plan and the count still hold.
    if (newSlots.size() == before)
        return;
    input.newSlots = newSlots;
    riff.layers = riff_layers::countLayers(riff);
}

void addDrumBusLayers(Riff& riff, const CaptureSources& sources, const Take& take, CapturePlanInput& input,
                      std::vector<int>& newSlots)
{
    // One entry per slot, all starting at 0; addBusLayer gets the lists to record what it adds.
    input.explicitCategories.assign(captureSlots, 0);
    input.explicitOrigins.assign(captureSlots, 0);
    // Length, seam, end frame and latency shift are those of the player's take, so that the bus
    // loops line up with it.
    const drum_layers::BusSpan span{take.loopLen, take.xf, take.anchor,
                                    rotationFor(take, take.beatAtAnchor - take.latencyBeats)};
    // The kick goes first, so it gets the slot when only one is left.
    const std::pair<const RetrospectiveBuffer*, InstrumentCategory> buses[] = {
        {sources.kickBus, InstrumentCategory::Kick}, {sources.mainBus, InstrumentCategory::Drums}};
    for (const auto& [bus, category] : buses)
    {
        if (bus == nullptr)
            continue;
        const int slot =
            drum_layers::addBusLayer(riff, drum_layers::cutBusLoop(*bus, span), category, take.bars, take.bpm,
                                     take.player, input.explicitCategories, input.explicitOrigins);
        if (slot < 0)
            continue;
        newSlots.push_back(slot);
        input.newSlots.push_back(slot);
        // The mutes were planned before this layer existed, so its entry has to be opened here.
        input.plannedMutes[(size_t)slot] = false;
    }
    clearMixerLists(riff);
    riff.layerInstrumentCategories.clear();
    riff.layerClassificationOrigins.clear();
    riff.layerCompositeRoles.clear();
}

// Pump and reverse belong to the layer, not to the slot: a layer that the capture moved takes them along,
// and new audio has neither.
void carryPumpAndReverse(Riff& riff, const LiveMixer& mixer, const std::vector<int32_t>& ordersBefore)
{
    riff.layerDucked.assign(captureSlots, false);
    riff.layerReversed.assign(captureSlots, false);
    for (int j = 0; j < std::min(captureSlots, riff.numSlots()); ++j)
    {
        if (riff.isSlotFree(j) || (size_t)j >= riff.layerOrder.size())
            continue;
        // The position in the old list is the slot the layer came from. A layer numbered 7 that
        // sat in slot 2 and is now in slot 5 takes pump and reverse from slot 2.
        const auto found = std::find(ordersBefore.begin(), ordersBefore.end(), riff.layerOrder[(size_t)j]);
        const auto before = found - ordersBefore.begin();
        // A number that was not there before belongs to new audio, which keeps the false set
        // above.
        if (found == ordersBefore.end() || before >= captureSlots)
            continue;
        riff.layerDucked[(size_t)j] = mixer.pump[(size_t)before];
        riff.layerReversed[(size_t)j] = mixer.reversed[(size_t)before];
    }
}

void applyDecisions(Riff& riff, const std::array<CaptureSlotDecision, captureSlots>& decisions)
{
    riff.layerMuted.clear();
    riff.layerLocked.clear();
    riff.layerVolumeTouched.clear();
    riff.layerFaderLevels.clear();
    riff.layerInstrumentCategories.clear();
    riff.layerClassificationOrigins.clear();
    riff.layerCompositeRoles.clear();
    // Decisions come in slot order, so the entry pushed for each one lands at its slot's index,
    // and the lists end up captureSlots long.
    for (const auto& d : decisions)
    {
        riff.layerMuted.push_back(d.muted);
        riff.layerLocked.push_back(d.locked);
        riff.layerVolumeTouched.push_back(d.volumeTouched);
        riff.layerFaderLevels.push_back(d.faderLevel);
        riff.layerInstrumentCategories.push_back(d.category);
        riff.layerClassificationOrigins.push_back(d.origin);
        riff.layerCompositeRoles.push_back(d.role);
    }
    // Gains go back to unity for all slots; the planned level is in the fader list.
    riff.gains.assign(captureSlots, 1.0f);
}

// The layer number of each slot that holds a layer, before the capture changes anything.
std::array<std::optional<int32_t>, captureSlots> heldOrders(const Riff& riff)
{
    // Optional, because 0 is a valid layer number and could not also stand for a free slot.
    std::array<std::optional<int32_t>, captureSlots> held;
    for (int s = 0; s < std::min(captureSlots, riff.numSlots()); ++s)
        if (!riff.isSlotFree(s) && (size_t)s < riff.layerOrder.size())
            held[(size_t)s] = riff.layerOrder[(size_t)s];
    return held;
}

// Follows each layer of the playing riff by its number into the new riff. One that is not there any more
// went into the sum of a full riff (`sumSlot`, -1 when there was none), unless the live mixer had dropped it
// or a bounce replaced it.
HomingPermutation whereLayersWent(const std::array<std::optional<int32_t>, captureSlots>& before,
                                  uint8_t dropped, int sumSlot, const Riff& riff)
{
    HomingPermutation moved{0, 1, 2, 3, 4, 5, 6, 7};
    for (int s = 0; s < captureSlots; ++s)
    {
        if (!before[(size_t)s])
            continue;
        // This is the answer for a layer that cannot be found again; the search below overwrites
        // it when its number still exists. After a sum into slot 0, a vanished layer from slot 4
        // gives 0, while one the mixer had dropped gives -1.
        moved[(size_t)s] = (dropped & (1u << s)) != 0 ? -1 : sumSlot;
        for (int t = 0; t < std::min(captureSlots, riff.numSlots()); ++t)
            if (!riff.isSlotFree(t) && (size_t)t < riff.layerOrder.size() &&
                riff.layerOrder[(size_t)t] == *before[(size_t)s])
                moved[(size_t)s] = t;
    }
    return moved;
}

// The layer number of each slot as the live mixer sees the riff, before the capture moves anything.
std::vector<int32_t> slotOrders(const Riff& riff)
{
    // Unlike heldOrders this includes free slots, so that an index in the list is still a slot
    // number. Entries beyond the riff's slots are cut off.
    std::vector<int32_t> orders(riff.layerOrder.begin(),
                                riff.layerOrder.begin() +
                                    std::min<size_t>(riff.layerOrder.size(), riff.numSlots()));
    return orders;
}
} // namespace

std::optional<int> loopLengthSamples(double sampleRate, double bpm, double bars) noexcept
{
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0 && std::isfinite(bpm) && bpm > 0.0 &&
          std::isfinite(bars) && bars > 0.0))
        return std::nullopt;
    // Four beats per bar: 48000 Hz, 120 bpm and 2 bars give 48000 * 0.5 * 4 * 2 = 192000 samples.
    // Fractions are cut off, so 44100 Hz at 130 bpm gives 81415 for one bar, not 81415.38.
    const double length = std::trunc(sampleRate * (60.0 / bpm) * beatsPerBar * bars);
    // Checked before the cast, because converting a double outside the int range is undefined.
    // Lengths under one sample are refused too.
    if (!(length >= 1.0 && length <= double(std::numeric_limits<int>::max())))
        return std::nullopt;
    return static_cast<int>(length);
}

void conformToSampleRate(Riff& riff, double sampleRate)
{
    // An unknown rate on either side gives no ratio to work with, so the riff stays as it is.
    if (!(sampleRate > 0.0) || !(riff.sourceSampleRate > 0.0) || riff.sourceSampleRate == sampleRate)
        return;
    // From 44100 to 48000 Hz a loop of 88200 samples becomes 96000, and a kick hit at 44100 moves
    // to 48000, so hits keep their place in the loop.
    const double ratio = sampleRate / riff.sourceSampleRate;
    for (auto& buffer : riff.layerBuffers)
        if (buffer.getNumSamples() > 0)
            buffer = riff_layers::resampledLoop(
                buffer, static_cast<int>(std::lround(buffer.getNumSamples() * ratio)));
    for (auto& hits : riff.layerKickMidi)
        for (auto& hit : hits)
            hit.pos = static_cast<int64_t>(std::llround(double(hit.pos) * ratio));
    riff.sourceSampleRate = sampleRate;
    // The content changed, so the old content ids no longer name it.
    for (auto& id : riff.layerIds)
        id = {};
    riff.computePeaks();
}

// The riff is taken by value, so the stages below can empty and move its layers while the playing
// riff stays unchanged.
std::optional<SectionCapture> buildSectionCapture(Riff riff, const LiveMixer& mixer,
                                                  const CaptureSources& sources, QueltoAudioState& state,
                                                  const SectionRequest& request)
{
    if (!(sources.sampleRate > 0.0))
        return std::nullopt;
    const auto loopLen =
        loopLengthSamples(sources.sampleRate, state.bpm.load(std::memory_order_acquire), request.bars);
    if (!loopLen)
        return std::nullopt;
    const Take take = takeValues(sources, state, request, *loopLen);

    conformToSampleRate(riff, take.sampleRate);
    completeLayerOrder(riff);
    // Both lists need the completed numbers and have to be taken before pruning empties any slot.
    const auto ordersBefore = slotOrders(riff);
    const auto layersBefore = heldOrders(riff);

    SectionCapture result;
    const uint8_t dropped = pruneByLiveMixer(riff, mixer);
    // Counted between pruning and merging, so it covers the old layers that go on and not the new
    // take.
    result.continuingLayers = riff.layers;
    result.fxBounce = take.fxBounce;

    auto merged = addPlayerTake(riff, sources, take);
    result.droppedTake = merged.dropped;
    recountForNormalPath(riff, take);
    setRiffValues(riff, take, request.historySize);

    auto input = planInput(riff, mixer, take, merged);
    auto& newSlots = merged.newSlots;

    const auto activity =
        drum_layers::detect(state, sources, take.player, take.loopLen, take.xf, take.anchor, request.nowMs);
    input.drumActivity = activity.seen;
    input.noDrumHitsInLoop = activity.noHitsInLoop;
    result.drumContext = activity.seen;
    // In a drum context the take's slot is kept only if it is audible, and the buses supply the
    // drums when the loop holds hits. A bounce keeps the slots it made.
    if (activity.seen && !take.fxBounce)
    {
        dropSilentNewSlots(riff, input, newSlots);
        if (!activity.noHitsInLoop)
            addDrumBusLayers(riff, sources, take, input, newSlots);
    }
    recountForNormalPath(riff, take);

    // The plan still needs the riff's layers, so it is made before homing moves them.
    applyDecisions(riff, planCaptureSlots(riff, input));
    carryPumpAndReverse(riff, mixer, ordersBefore);

    // The slot serves as an index into the permutation below, so one outside the capture slots
    // counts as no sum.
    int sumSlot = merged.summed && merged.summedSlot < captureSlots ? merged.summedSlot : -1;
    // Slots are rearranged only after a sum or when the loop holds drum hits. An ordinary take
    // leaves the existing layers where they are.
    if (merged.summed || (activity.seen && !activity.noHitsInLoop))
    {
        const auto permutation = computeHomingPermutation(homingSnapshotFromRiff(riff));
        applyHomingPermutation(riff, permutation);
        // Slot numbers noted before the rearrangement are translated one by one: with
        // permutation[2] equal to 6, a new layer reported in slot 2 is now reported in slot 6.
        if (sumSlot >= 0)
            sumSlot = permutation[(size_t)sumSlot];
        for (auto& s : newSlots)
            if (s >= 0 && s < captureSlots)
                s = permutation[(size_t)s];
        if (merged.bounceSlot >= 0 && merged.bounceSlot < captureSlots)
            merged.bounceSlot = permutation[(size_t)merged.bounceSlot];
    }
    result.bounceSlot = merged.bounceSlot;
    // Searches the final layout, so it has to follow the homing, and the sum slot must be
    // translated by then.
    result.moved = whereLayersWent(layersBefore, dropped, sumSlot, riff);
    // Nothing above reads the peaks: they are drawn once, from the riff as it is stored.
    riff.computePeaks();
    result.newSlots = std::move(newSlots);
    // Moved out last, because the steps above still read the riff.
    result.riff = std::move(riff);
    return result;
}
} // namespace quelto
