/*
 * Files the category of newly analysed layers, moves the rhythm section to its home slots and
 * merges layers of one category into a composite. Drums, bass and kick each have a pending entry
 * with a riff and the layer orders waiting to be merged, and all three share one timer.
 * checkCategoryCount fills an entry and either merges at once or starts the timer, whose callback
 * merges what is still pending. Riffs are changed under the history's lock, and the lifecycle
 * controller is told only after the lock is released.
 */
#include "capture/InstrumentConsolidationController.h"

#include "capture/ConsolidationOps.h"
#include "capture/HomingArrangement.h"
#include "capture/RiffLifecycleController.h"
#include "core/QueltoLogger.h"
#include "session/LayerIdentity.h"
#include "session/SessionManager.h"

namespace
{
using quelto::InstrumentCategory;

constexpr int minThreshold = 2, maxThreshold = 6;
constexpr size_t drumsEntry = 0, bassEntry = 1, kickEntry = 2;
constexpr size_t enoughToConsolidateAtOnce = 3;

// Everything that is neither drums nor kick lands on the bass entry, so callers have to filter out
// other categories first.
size_t indexFor(InstrumentCategory category) noexcept
{
    return category == InstrumentCategory::Drums  ? drumsEntry
           : category == InstrumentCategory::Kick ? kickEntry
                                                  : bassEntry;
}

juce::String nameOf(InstrumentCategory category)
{
    switch (category)
    {
    case InstrumentCategory::Drums:
        return "drums";
    case InstrumentCategory::Bass:
        return "bass";
    case InstrumentCategory::Other:
        return "other";
    default:
        return "none";
    }
}

void log(const juce::String& message)
{
    QueltoLogger::log("Consolidation", message);
}

// The layers of `slots` went into the composite in `composite`; both are rebuilt.
RiffLifecycleController::SlotChange foldedInto(int composite, const std::vector<int>& slots)
{
    RiffLifecycleController::SlotChange change;
    if (composite < 0 || composite >= QueltoAudioState::numLayers)
        return change;
    // Folding slots 1 and 4 into composite 1 sets moved[1] and moved[4] to 1 and rebuilt to
    // 0b00010010.
    change.rebuilt = uint8_t(1u << composite);
    for (const int s : slots)
        if (s >= 0 && s < QueltoAudioState::numLayers)
        {
            change.moved[(size_t)s] = composite;
            change.rebuilt |= uint8_t(1u << s);
        }
    return change;
}

// The caller holds the history's lock and uses the pointer only while it does, since the riff can
// be moved or removed afterwards.
Riff* find(RiffHistory& history, const juce::Uuid& id)
{
    for (auto& riff : history.riffs)
        if (riff.id == id)
            return &riff;
    return nullptr;
}
} // namespace

InstrumentConsolidationController::InstrumentConsolidationController(RiffHistory& history,
                                                                     SessionManager& sessionManager,
                                                                     QueltoAudioState& state)
    : history(history), sessionManager(sessionManager), state(state)
{
}

InstrumentConsolidationController::~InstrumentConsolidationController()
{
    // The timer must not fire into an object that is being destroyed.
    stopTimer();
}

// Kick has no switch of its own and follows the one for drums; the threshold is shared in the same
// way.
bool InstrumentConsolidationController::isEnabledFor(InstrumentCategory category) const
{
    switch (category)
    {
    case InstrumentCategory::Drums:
    case InstrumentCategory::Kick:
        return state.autoDrumConsolidateEnabled.load(std::memory_order_acquire);
    case InstrumentCategory::Bass:
        return state.autoBassConsolidateEnabled.load(std::memory_order_acquire);
    default:
        return false;
    }
}

int InstrumentConsolidationController::thresholdFor(InstrumentCategory category) const
{
    int threshold = minThreshold;
    if (category == InstrumentCategory::Drums || category == InstrumentCategory::Kick)
        threshold = state.drumConsolidateThreshold.load(std::memory_order_acquire);
    else if (category == InstrumentCategory::Bass)
        threshold = state.bassConsolidateThreshold.load(std::memory_order_acquire);
    // A stored setting outside the range is pulled in: 0 becomes 2 and 9 becomes 6, so a single
    // layer never reaches the threshold.
    return std::clamp(threshold, minThreshold, maxThreshold);
}

InstrumentConsolidationController::PendingConsolidation&
InstrumentConsolidationController::entryFor(InstrumentCategory category)
{
    return pending[indexFor(category)];
}

const InstrumentConsolidationController::PendingConsolidation&
InstrumentConsolidationController::pendingFor(InstrumentCategory category) const
{
    return pending[indexFor(category)];
}

void InstrumentConsolidationController::saveRiff(const Riff& riff)
{
    // The composite's audio goes to the disk queue before the manifest that names it (and that lets the
    // layers it replaced go), so the manifest never refers to a layer that is not on disk.
    sessionManager.syncRiffToDisk(riff);
    sessionManager.saveSingleRiffManifest(riff);
}

void InstrumentConsolidationController::onLayerAnalyzed(const juce::Uuid& riffId, int layerOrder,
                                                        InstrumentCategory category)
{
    const bool drumsOn = state.autoDrumConsolidateEnabled.load(std::memory_order_acquire);
    if (!drumsOn && !state.autoBassConsolidateEnabled.load(std::memory_order_acquire))
        return;
    // With drum consolidation off, a kick or drum layer is filed as Other. It then has no claim to
    // a home slot by category and is not counted below.
    if ((category == InstrumentCategory::Drums || category == InstrumentCategory::Kick) && !drumsOn)
        category = InstrumentCategory::Other;
    log("Layer analyzed: riff=" + quelto::riffIdToText(riffId) + " layerOrder=" + juce::String(layerOrder) +
        " category=" + nameOf(category));
    {
        // This scope ends before arrangeHoming, which takes the same lock itself; a JUCE SpinLock
        // is not re-entrant, so nesting the two would hang.
        const juce::SpinLock::ScopedLockType hold(history.lock);
        if (auto* riff = find(history, riffId); riff != nullptr && riff->numSlots() > 0)
            if (quelto::consolidation::fileClassification(*riff, layerOrder, category))
                sessionManager.saveSingleRiffManifest(*riff);
    }
    arrangeHoming(riffId);
    // Kick layers are filed and homed here but not counted; they are counted through
    // onLayerClassifiedExplicit.
    if (category == InstrumentCategory::Drums || category == InstrumentCategory::Bass)
        if (isEnabledFor(category))
            checkCategoryCount(riffId, category, false);
}

void InstrumentConsolidationController::onLayerClassifiedExplicit(const juce::Uuid& riffId, int,
                                                                  InstrumentCategory category)
{
    // Neither files the category nor rearranges the riff. It only counts, and as an explicit
    // classification it merges without waiting once the threshold is reached.
    if ((category == InstrumentCategory::Kick || category == InstrumentCategory::Drums) &&
        isEnabledFor(category))
        checkCategoryCount(riffId, category, true);
}

void InstrumentConsolidationController::arrangeHoming(const juce::Uuid& riffId)
{
    HomingPermutation permutation{};
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = find(history, riffId);
        if (riff == nullptr)
            return;
        permutation = computeHomingPermutation(homingSnapshotFromRiff(*riff));
        // An unchanged riff ends here, which spares it a manifest write, a new revision and a
        // refresh.
        if (!applyHomingPermutation(*riff, permutation))
            return;
        sessionManager.saveSingleRiffManifest(*riff);
        history.bumpRevision();
        log("Homing arrangement applied: riff=" + quelto::riffIdToText(riffId));
    }
    // The layers only changed places, so the permutation is passed with no slot marked as rebuilt.
    // The call is made outside the lock, so it can take the lock itself.
    if (lifecycle != nullptr)
        lifecycle->refreshRiff(riffId, {permutation, 0});
}

void InstrumentConsolidationController::checkCategoryCount(const juce::Uuid& riffId,
                                                           InstrumentCategory category, bool isExplicit)
{
    auto& entry = entryFor(category);
    // An entry belongs to one riff at a time; layer orders gathered for another riff would point
    // at the wrong layers.
    if (entry.riffId != riffId)
    {
        entry.riffId = riffId;
        entry.layerOrders.clear();
    }
    quelto::consolidation::CategoryCount found;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        if (const auto* riff = find(history, riffId); riff != nullptr)
            found = quelto::consolidation::countCategory(*riff, category);
    }
    const int threshold = thresholdFor(category);
    const int fresh = static_cast<int>(found.newLayerOrders.size());
    // An existing composite counts towards the threshold like a new layer. With a threshold of 4,
    // one composite and two new layers make 3 and wait; a third new layer makes 4.
    const int count = found.composites + fresh;
    const auto counts = nameOf(category) + " count=" + juce::String(count) +
                        " composite=" + juce::String(found.composites) + " new=" + juce::String(fresh);
    if (count < threshold)
    {
        log(counts + " below threshold " + juce::String(threshold) +
            juce::String::fromUTF8(" \xe2\x80\x94 waiting"));
        return;
    }
    // Layer orders are kept rather than slots, because homing can move the layers before the timer
    // fires. consolidateCategory resolves them to slots when it runs.
    entry.layerOrders = std::move(found.newLayerOrders);
    // Three or more new layers are merged at once. Two that reach the threshold wait for the
    // timer, unless the classification was explicit.
    if (isExplicit || entry.layerOrders.size() >= enoughToConsolidateAtOnce)
    {
        consolidateCategory(riffId, category);
        return;
    }
    // Starting a running JUCE timer restarts its countdown, so each new arrival that gets here
    // postpones the merge for every pending category.
    startTimer(waitMs);
    log(counts + " reached threshold " + juce::String(threshold) +
        juce::String::fromUTF8(" \xe2\x80\x94 timer started (") + juce::String(waitMs) + "ms)");
}

// riffId is taken by value on purpose: the timer passes the id held in the pending entry, and
// cancelPending clears that entry before riffId is used for the refresh.
void InstrumentConsolidationController::consolidateCategory(juce::Uuid riffId, InstrumentCategory category)
{
    auto& entry = entryFor(category);
    if (entry.riffId.isNull() || entry.layerOrders.empty())
        return;
    const auto orders = entry.layerOrders;
    // Read before the history's lock is taken. The faders are available only while this riff
    // plays; otherwise the mix functions get a null pointer.
    const auto heard = lifecycle != nullptr ? lifecycle->liveMixerWhilePlaying(riffId) : std::nullopt;
    const auto* heardFaders = heard ? &heard->faders.volumes : nullptr;
    RiffLifecycleController::SlotChange change;
    bool changed = false;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        auto* riff = find(history, entry.riffId);
        if (riff == nullptr)
        {
            cancelPending(category);
            return;
        }
        // The layers may have changed since they were counted. If none of the orders still
        // resolves to a slot, the entry is dropped.
        const auto slots = quelto::consolidation::resolveSlots(*riff, orders, category);
        if (slots.empty())
        {
            cancelPending(category);
            return;
        }
        int pulseSlot = -1;
        // With a composite already in the riff, the new layers are mixed into it and it keeps its
        // slot. Without one, the layers are bounced together and the first of their slots is
        // reported as the composite's.
        if (const int composite = quelto::consolidation::compositeSlot(*riff, category); composite >= 0)
        {
            changed = quelto::consolidation::mixIntoComposite(*riff, category, composite, slots, heardFaders);
            pulseSlot = composite;
            if (changed)
                log("Fold-in mix: " + juce::String(slots.size()) + " " + nameOf(category) +
                    " layers into slot " + juce::String(composite) + " (composite now " +
                    juce::String(riff->barsOf(composite), 2) + " bars)");
        }
        else
        {
            changed = quelto::consolidation::initialBounceInto(*riff, category, slots, heardFaders);
            pulseSlot = slots.front();
            if (changed)
                log("Initial bounce: " + juce::String(slots.size()) + " " + nameOf(category) +
                    " layers -> slot " + juce::String(pulseSlot));
        }
        if (changed)
        {
            // Layers without an id get one before the save, so the stored files and the riff in
            // memory agree.
            quelto::layer_identity::assignMissingLayerIds(*riff);
            saveRiff(*riff);
            change = foldedInto(pulseSlot, slots);
        }
        if (pulseSlot >= 0 && pulseSlot < QueltoAudioState::numLayers)
            state.layerPulseMs[(size_t)pulseSlot].store(juce::Time::getMillisecondCounter(),
                                                        std::memory_order_release);
        history.bumpRevision();
    }
    // Clears the orders just handled, so that a later timer run does not offer them again.
    cancelPending(category);
    // Only a riff that still plays takes the change at once, keeping the transport and the tempo; any other
    // riff plays its new layers when it is next loaded.
    if (changed && lifecycle != nullptr)
        lifecycle->refreshRiff(riffId, change);
}

void InstrumentConsolidationController::timerCallback()
{
    // JUCE timers repeat until stopped, so this makes it a single shot.
    stopTimer();
    const std::pair<InstrumentCategory, size_t> entries[] = {{InstrumentCategory::Drums, drumsEntry},
                                                             {InstrumentCategory::Bass, bassEntry},
                                                             {InstrumentCategory::Kick, kickEntry}};
    for (const auto& [category, index] : entries)
    {
        const auto& entry = pending[index];
        // An entry that was counted but stayed below the threshold has a riff and no orders, so
        // there is nothing to merge.
        if (entry.riffId.isNull() || entry.layerOrders.empty())
            continue;
        // Consolidation may have been switched off during the wait. This also drops a pending kick
        // entry after the drum switch was turned off.
        if (!isEnabledFor(category))
        {
            cancelPending(category);
            continue;
        }
        log("Timer fired, consolidating " + nameOf(category));
        consolidateCategory(entry.riffId, category);
    }
}

void InstrumentConsolidationController::cancelPending(InstrumentCategory category)
{
    entryFor(category) = {};
    // The timer is shared, so it stops only when no entry names a riff any more; cancelling drums
    // leaves a waiting bass merge on time.
    if (std::all_of(pending.begin(), pending.end(), [](const auto& e) { return e.riffId.isNull(); }))
        stopTimer();
}

// Drops the waiting merges of all categories without touching the riffs; their layers stay
// separate until they are counted again.
void InstrumentConsolidationController::onRiffChanged()
{
    stopTimer();
    pending = {};
}

// Only switching off has an effect here: it drops the waiting merge. Switching on does not count
// the layers already there; that happens when the next layer is analysed or classified.
void InstrumentConsolidationController::setEnabled(InstrumentCategory category, bool on)
{
    if (on)
        return;
    // Without this filter, a category such as Other would clear the bass entry, because indexFor
    // falls back to it.
    if (category == InstrumentCategory::Drums || category == InstrumentCategory::Bass ||
        category == InstrumentCategory::Kick)
        cancelPending(category);
}
