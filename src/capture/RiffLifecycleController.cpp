/*
 * Moves whole riffs between the history, the playback engine and the shared audio state. A load
 * installs at once when the riff's audio is in memory; otherwise it records one pending request,
 * which the session manager's callback completes later. Installing pushes the riff's stored
 * faders, mutes and locks into the live mixer, while refreshRiff does the reverse and carries the
 * live mixer over to the changed riff. Commit and consolidation build a new riff from the live
 * mix, add it to the history and then take the ordinary load path. Work that replaces what plays
 * also cancels the pending request, so that a late arrival cannot take over.
 */
#include "capture/RiffLifecycleController.h"

#include "capture/EngineAccess.h"
#include "capture/HistoryAccess.h"
#include "capture/MixCommit.h"
#include "core/Json.h"
#include "DSP/pads/FXPresetManager.h"
#include "engine/QueltoAudioEngine.h"
#include "session/LayerIdentity.h"
#include "session/RiffBufferCache.h"
#include "session/SessionManager.h"

namespace
{
using namespace quelto;

// Slot sets are kept in uint8_t masks with one bit per slot, so this cannot go past 8 without
// widening them.
constexpr int mixerSlots = 8;
constexpr uint8_t allLayers = 0xFF;
// A riff's stored tempo is clamped to this range when it is installed.
constexpr double minBpm = 40.0, maxBpm = 240.0;
constexpr int defaultRootNote = 2;
constexpr int defaultScaleIndex = 1;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

juce::String idText(const juce::Uuid& id)
{
    return riffIdToText(id);
}

// The riff with that id, read on the message thread (the only thread that changes the list), or null.
const Riff* find(const RiffHistory& history, const juce::Uuid& id)
{
    // The pointer refers to the list's own element, so it must not be used after that riff has
    // been removed.
    for (const auto& riff : history.riffs)
        if (riff.id == id)
            return &riff;
    return nullptr;
}

// The live mixer after a change moved the layers (RiffLifecycleController::refreshRiff).
LiveMixer carriedMixer(const LiveMixer& live, const Riff& riff,
                       const RiffLifecycleController::SlotChange& change)
{
    // Starting from a copy leaves slots alone that nothing moved into and nothing rebuilt. The
    // loop reads from `live` and writes to `kept`, because a swap such as 0 to 1 and 1 to 0 would
    // otherwise read a slot it had already overwritten.
    auto kept = live;
    std::array<bool, mixerSlots> reached{};
    for (int s = 0; s < mixerSlots; ++s)
    {
        const int t = change.moved[(size_t)s];
        // A negative target marks a layer that is gone; its mixer values go nowhere.
        if (t < 0 || t >= mixerSlots)
            continue;
        const auto from = (size_t)s, to = (size_t)t;
        // A second layer folded into the same slot only affects the mute. With slots 1 and 3 both
        // going to 1, slot 1 muted and slot 3 open, the result is true && false, so the composite
        // is heard.
        if (reached[to])
        {
            kept.faders.muted[to] = kept.faders.muted[to] && live.faders.muted[from];
            continue;
        }
        reached[to] = true;
        kept.faders.muted[to] = live.faders.muted[from];
        kept.faders.volumes[to] = live.faders.volumes[from];
        kept.faders.volumeTouched[to] = live.faders.volumeTouched[from];
        kept.faders.locked[to] = live.faders.locked[from];
        kept.pump[to] = live.pump[from];
        kept.reversed[to] = live.reversed[from];
    }
    // Runs after the moves because it replaces the values they brought. The mute is left out on
    // purpose: it stays the combination of all layers that went into the slot, which the riff
    // itself does not know.
    for (int t = 0; t < mixerSlots; ++t)
    {
        if ((change.rebuilt & (1u << t)) == 0)
            continue;
        const auto to = (size_t)t;
        kept.faders.volumes[to] = riff.faderLevelOf(t);
        kept.faders.volumeTouched[to] = riff.volumeTouchedOf(t);
        kept.faders.locked[to] = riff.lockedOf(t);
        kept.pump[to] = riff.duckedOf(t);
        kept.reversed[to] = riff.reversedOf(t);
    }
    return kept;
}

// The levels the changed riff's slots start at: a layer that moved keeps the level it was heard at, and a
// rebuilt slot that holds audio, a composite, is heard at once at the fader its mix was made for, rather than
// at whatever the layer it replaced there was levelled to (nothing, for a layer pulled out).
PlayingRiff::SlotLevels startLevels(const RiffPlaybackEngine& playback, const Riff& riff,
                                    const RiffLifecycleController::SlotChange& change)
{
    const auto heard = playback.levelsOfNextBlock();
    auto levels = PlayingRiff::keepEveryLevel();
    // Only slots that changed place need an entry here. The others keep what keepEveryLevel gave
    // them.
    for (int s = 0; s < mixerSlots; ++s)
        if (const int t = change.moved[(size_t)s]; t != s && t >= 0 && t < mixerSlots)
            levels[(size_t)t] = heard[(size_t)s];
    // Comes last so that a composite's own fader wins over the level of a layer folded into it. A
    // rebuilt slot that ended up empty is skipped.
    for (int t = 0; t < mixerSlots; ++t)
        if ((change.rebuilt & (1u << t)) != 0 && !riff.isSlotFree(t))
            levels[(size_t)t] = riff.faderLevelOf(t);
    return levels;
}

// The pads' knobs as the user saved them: read off the pad writer lock, then stored and published under it,
// so that the next block plays them (a held "P-Mod" takes its saved mix at once).
void reloadPadDefaults(QueltoAudioEngine& engine)
{
    auto knobs = engine.getMegaFx().slotParameters;
    quelto::dsp::FXPresetManager::loadFXDefaults(knobs);
    const std::lock_guard<std::mutex> writer(engine.getPadWriterLock());
    engine.getMegaFx().slotParameters = knobs;
    engine.publishPads();
}

// A held mask of 0x05 selects slots 0 and 2, but a riff that holds nothing selects all eight, so
// that a player is not left with an empty selection.
uint8_t selectionOf(const Riff& riff)
{
    const uint8_t held = riff.heldSlotMask();
    return held == 0 ? allLayers : held;
}
} // namespace

RiffLifecycleController::RiffLifecycleController(QueltoAudioState& state, QueltoAudioEngine& engine,
                                                 RiffHistory& history, SessionManager& sessionManager,
                                                 SessionCallbacks& callbacks)
    : state(state), engine(engine), history(history), sessionManager(sessionManager), callbacks(callbacks)
{
    // The callback captures `this`, so it must not outlast the controller; the destructor clears
    // it.
    sessionManager.riffLoadedCallback = [this](juce::Uuid id) { onRiffLoaded(id); };
}

RiffLifecycleController::~RiffLifecycleController()
{
    sessionManager.riffLoadedCallback = nullptr;
}

juce::Uuid RiffLifecycleController::currentId() const
{
    return engine_access::playbackOf(engine).getCurrentlyPlayingRiffId();
}

void RiffLifecycleController::onRiffLoaded(const juce::Uuid& id)
{
    // Riffs that finish loading without being waited for are ignored here, or background loading
    // would take over playback.
    if (awaitingLoad && id == pendingLoadRiffId)
    {
        // Cleared before the install is posted, so a repeated report for the same riff does not
        // install it twice. The posted loadRiff looks the id up again, and a riff deleted in
        // between ends in its not-found branch.
        awaitingLoad = false;
        // Anything installed since the request (a capture, another riff) is newer work than this load.
        if (currentId() == currentAtRequest)
            postToMessageThread(alive.token(), [this, id] { loadRiff(id); });
        else
            log("Loaded Riff " + idText(id) + " arrived after newer work; not installed");
    }
}

void RiffLifecycleController::setNeutral(int slot)
{
    engine_access::setSlotNeutral(engine_access::playbackOf(engine), slot);
}

void RiffLifecycleController::selectAll()
{
    for (auto& mask : state.playerSelectedLayers)
        mask.store(allLayers, std::memory_order_release);
}

void RiffLifecycleController::startTransport()
{
    // A running transport is left as it is, and the editor gets no second play-state post.
    if (state.isPlaying.load(std::memory_order_acquire))
        return;
    state.isPlaying.store(true, std::memory_order_release);
    callbacks.postPlayState();
}

void RiffLifecycleController::createNewBlankRiff()
{
    // Comes before the name is chosen, since the name counts the history: with three riffs left,
    // the new one is "Riff 4".
    history_access::discardIfBlank(history, sessionManager, currentId());
    // A load still on its way would otherwise replace the blank riff when its audio arrives.
    awaitingLoad = false;

    Riff riff;
    riff.name = "Riff " + juce::String(history_access::sizeOf(history) + 1);
    riff.bpm = state.bpm.load(std::memory_order_acquire);
    riff.bars = 0.0f;
    riff.layers = 0;
    riff.sourceSampleRate = engine_access::sampleRateOf(engine);
    riff.source = "Blank Canvas";
    riff.layerFaderLevels.assign(mixerSlots, 1.0f);
    riff.layerVolumeTouched.assign(mixerSlots, false);
    riff.layerMuted.assign(mixerSlots, false);
    riff.layerLocked.assign(mixerSlots, false);

    // A blank riff holds nothing to keep: it only stands in the history until a capture replaces it, so it
    // is never written (a manifest of no layers reads back as nothing).
    Riff* stored = history.addRiff(std::move(riff));
    // The new entry must stay in place through this call, because playRiff reads it through
    // `stored` next.
    sessionManager.evictIfNeeded(history);
    engine_access::playbackOf(engine).playRiff(*stored, true, 0);
    for (int i = 0; i < mixerSlots; ++i)
        setNeutral(i);
    selectAll();
    startTransport();
}

// Runs twice for a riff whose audio is not in memory: the first pass asks for the audio and
// returns, and onRiffLoaded then posts a second pass that finds audioLoaded set and installs it.
void RiffLifecycleController::loadRiff(const juce::Uuid& id, bool)
{
    log("Loading Riff: " + idText(id));
    // The playing riff is discarded when it has no layers, but not when it is the one asked for,
    // since reloading it would delete it first.
    if (const auto current = currentId();
        !current.isNull() && current != id && history_access::layersOf(history, current) == 0)
    {
        log("Removing previous empty Riff: " + idText(current));
        history_access::discardIfBlank(history, sessionManager, current);
    }

    // Looked up after the discard above, which can change the list.
    const auto* riff = find(history, id);
    if (riff == nullptr)
    {
        // An unknown id leaves both playback and an older pending load as they were.
        log("ERROR: Riff ID " + idText(id) +
            " not found in history! History size: " + juce::String(history_access::sizeOf(history)));
        return;
    }
    if (riff->audioLoaded.load(std::memory_order_acquire))
    {
        installLoaded(*riff);
        return;
    }
    sessionManager.prioritiseRiff(id, history);
    pendingLoadRiffId = id;
    // Remembers what played at the time of the request. If riff A plays, B is asked for and a
    // capture installs C before B arrives, the current id is C rather than A, and onRiffLoaded
    // lets B go.
    currentAtRequest = currentId();
    awaitingLoad = true;
}

void RiffLifecycleController::installLoaded(const Riff& riff)
{
    log("Riff selected from history: " + riff.name);
    awaitingLoad = false; // the riff asked for last wins over an older wait
    // The buffer cache is optional; without one the install simply goes on.
    if (sessionManager.riffBufferCache != nullptr)
        sessionManager.riffBufferCache->setProtected(riff.id);
    auto& playback = engine_access::playbackOf(engine);
    playback.playRiffAsync(riff, history, true, 0);

    for (int i = 0; i < mixerSlots; ++i)
    {
        // A free slot has no stored values to apply, and without this it would keep those of the
        // riff played before.
        if (riff.isSlotFree(i))
        {
            setNeutral(i);
            continue;
        }
        // The fader list may be shorter than the mixer. With four entries, slot 5 takes its layer
        // gain instead.
        const float volume =
            (size_t)i < riff.layerFaderLevels.size() ? riff.layerFaderLevels[(size_t)i] : riff.gainOf(i);
        playback.mixerVolumeTouched[(size_t)i].store(riff.volumeTouchedOf(i), std::memory_order_release);
        playback.setMixerLayerVolume(i, volume);
        playback.setMixerLayerMute(i, riff.mutedOf(i));
        playback.mixerLocked[(size_t)i].store(riff.lockedOf(i), std::memory_order_release);
        // Solo and pump set while the previous riff played must not carry over into this one.
        playback.setMixerLayerSolo(i, false);
        playback.setMixerLayerPump(i, false);
        callbacks.postMixerVolume(i, volume);
    }
    const uint8_t selection = selectionOf(riff);
    for (auto& mask : state.playerSelectedLayers)
        mask.store(selection, std::memory_order_release);
    startTransport();

    // The riff plays at the tempo it was made at, editor or not.
    if (std::isfinite(riff.bpm) && riff.bpm > 0.0)
    {
        // The check above keeps NaN, infinity, zero and negative tempos out, and the current tempo
        // then stays. A stored 300 plays at 240, a stored 20 at 40.
        const double bpm = std::clamp(riff.bpm, minBpm, maxBpm);
        engine.setBpm(bpm);
        callbacks.postBpm(bpm);
    }
}

bool RiffLifecycleController::isRiffActive(const juce::Uuid& id) const
{
    return (awaitingLoad && pendingLoadRiffId == id) || currentId() == id;
}

std::optional<LiveMixer> RiffLifecycleController::liveMixerWhilePlaying(const juce::Uuid& id) const
{
    const auto& playback = engine_access::playbackOf(engine);
    // Null is refused first, because the current id can itself be null and would then match.
    // Comparing the requested id as well catches a switch that has been asked for but is not heard
    // yet.
    if (id.isNull() || currentId() != id || playback.getRequestedRiffId() != id)
        return std::nullopt;
    return engine_access::liveMixer(playback);
}

void RiffLifecycleController::refreshRiff(const juce::Uuid& id, const SlotChange& change)
{
    // An awaited load installs the changed riff when its audio arrives; and a riff that is still playing
    // while another one is on its way must not be put back over the newer request.
    const auto live = liveMixerWhilePlaying(id);
    const auto* riff = find(history, id);
    if (!live || riff == nullptr)
        return;
    // The copy is made first and handed over right after the mixer has moved, so that the old copy does not
    // go on playing under the moved mixer for as long as a copy takes on a busy machine.
    auto& playback = engine_access::playbackOf(engine);
    std::unique_ptr<PlayingRiff> copy;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock); // no eviction while the audio is copied
        copy = playback.copyForPlayback(*riff, riff->numSlots());
    }
    // Read after the copy, not before it: blocks go on playing while the audio is copied, and the
    // levels can move meanwhile.
    const auto levels = startLevels(playback, *riff, change); // as the last block left them
    engine_access::restoreMixer(playback, carriedMixer(*live, *riff, change));
    playback.playCopy(std::move(copy), levels);
    for (auto& mask : state.playerSelectedLayers)
    {
        auto seen = mask.load(std::memory_order_acquire);
        // A selection may change between the load and the store. The failed exchange then puts the
        // newer value into `seen`, and the carried mask is worked out again from that, so the
        // change is not lost.
        while (!mask.compare_exchange_weak(seen, carriedSelection(seen, change.moved),
                                           std::memory_order_acq_rel))
        {
        }
    }
}

void RiffLifecycleController::deleteRiff(const juce::Uuid& id)
{
    // An unknown id ends here, before any files are touched.
    if (!history.removeRiff(id))
        return;
    sessionManager.deleteRiffFiles(id);
    // Deleting a riff that is not playing leaves playback alone. Otherwise the newest remaining
    // riff takes over, or the environment is reset, with the tempo kept, when none is left.
    if (currentId() != id)
        return;
    if (history_access::sizeOf(history) == 0)
        resetEnvironment(false);
    else
        loadRiff(history_access::newestId(history));
}

// Returns the link's riff id as text, which is empty when the file is missing, is not a JSON
// object, names a jam that cannot be opened, or holds no riff id. A returned id does not mean that
// the riff was found.
juce::String RiffLifecycleController::loadRiffLink(const juce::File& file)
{
    log("Parsing Link File: " + file.getFullPathName());
    if (!file.existsAsFile())
    {
        log("Link File does not exist!");
        return {};
    }
    const auto json = quelto::util::parseJson(file.loadFileAsString());
    if (!json.isObject())
    {
        log("Link File is not a valid JSON object!");
        return {};
    }
    const auto jam = json.getProperty("jam_name", {}).toString();
    const auto riffIdText = json.getProperty("riff_id", {}).toString();
    log("Link Jam: '" + jam + "', Link Riff: '" + riffIdText + "', Current Jam: '" +
        sessionManager.getJamName() + "'");
    const juce::Uuid riffId(riffIdText);
    if (jam.isNotEmpty() && jam != sessionManager.getJamName())
    {
        log("Switching Jam to: " + jam);
        // Tried before the reset, so a refusal returns with the transport running and the history
        // still filled.
        if (!sessionManager.setJamName(jam))
        {
            log("Link File names a jam that cannot be opened: '" + jam + "'");
            return {};
        }
        state.jamActive.store(true, std::memory_order_release);
        state.fadeInRequest.store(true, std::memory_order_release);
        // The reset empties the history, so it has to come before the new jam's riffs are read in.
        // Those must be listed before loadRiff below, which finds the riff by its id.
        resetEnvironment(false);
        sessionManager.loadManifestMetadata(history);
        sessionManager.scheduleAudioLoading(history, riffId);
        log("Jam switched and history size: " + juce::String(history_access::sizeOf(history)));
    }
    if (riffIdText.isNotEmpty())
        loadRiff(riffId);
    return riffIdText;
}

void RiffLifecycleController::resetEnvironment(bool clearBpm)
{
    log("RESET ENVIRONMENT");
    // The riff being waited for belongs to the history that is about to be emptied.
    awaitingLoad = false;
    state.isPlaying.store(false, std::memory_order_release);
    callbacks.postPlayState();
    history.clear();
    engine_access::playbackOf(engine).playRiff(Riff{}, false, 0);
    engine.resetAllRetroBuffers();
    reloadPadDefaults(engine);
    // The last delete and the jam switch pass false and keep the tempo, while root note and scale
    // go back to their defaults either way.
    if (clearBpm)
        engine.setBpm(120.0);
    state.rootNote.store(defaultRootNote, std::memory_order_release);
    state.scaleIndex.store(defaultScaleIndex, std::memory_order_release);
    if (clearBpm)
        callbacks.postBpm(120.0);
    for (int i = 0; i < mixerSlots; ++i)
    {
        setNeutral(i);
        callbacks.postMixerVolume(i, 1.0f);
    }
    selectAll();
}

void RiffLifecycleController::toggleLayerLock(int layer, int)
{
    const auto current = currentId();
    if (layer < 0 || layer >= mixerSlots || current.isNull())
        return;
    auto& locked = engine_access::playbackOf(engine).mixerLocked[(size_t)layer];
    // Load and store are separate steps, which relies on toggling from the message thread alone.
    const bool nowLocked = !locked.load(std::memory_order_acquire);
    locked.store(nowLocked, std::memory_order_release);
    {
        // Held over both the change and the manifest call, so the entry stays put and the manifest
        // is made from the new value.
        const juce::SpinLock::ScopedLockType hold(history.lock);
        for (auto& riff : history.riffs)
        {
            if (riff.id != current)
                continue;
            // The lock list may be shorter than the slot number: toggling layer 5 on a list of two
            // grows it to six, with the added entries unlocked.
            if (riff.layerLocked.size() < (size_t)layer + 1)
                riff.layerLocked.resize((size_t)layer + 1, false);
            riff.layerLocked[(size_t)layer] = nowLocked;
            sessionManager.saveSingleRiffManifest(riff);
            break;
        }
    }
    log("Toggle lock layer " + juce::String(layer) + " -> " + (nowLocked ? "ON" : "OFF"));
}

void RiffLifecycleController::setLoopLength(int layer, float bars)
{
    if (currentId().isNull() || !std::isfinite(bars) || bars <= 0.0f)
        return;
    engine_access::playbackOf(engine).setLayerLoopParams(layer, bars);
    log("Set Loop Length: Layer " + juce::String(layer) + " -> " + juce::String(bars) + " bars");
}

// The mutes go to the live mixer only. The riff's stored mutes are untouched, so installing it
// again brings them back.
void RiffLifecycleController::panic()
{
    log("PANIC");
    state.isPlaying.store(false, std::memory_order_release);
    callbacks.postPlayState();
    auto& playback = engine_access::playbackOf(engine);
    for (int i = 0; i < mixerSlots; ++i)
        playback.setMixerLayerMute(i, true);
}

void RiffLifecycleController::addAndLoad(Riff&& riff)
{
    layer_identity::assignMissingLayerIds(riff);
    riff.computePeaks();
    Riff* stored = history.addRiff(std::move(riff));
    // Copied out because loadRiff can discard a blank riff from the list; it gets an id of its own
    // rather than a reference into a stored entry.
    const auto id = stored->id;
    sessionManager.evictIfNeeded(history);
    history_access::persist(sessionManager, *stored);
    loadRiff(id);
}

void RiffLifecycleController::commitCurrentMix()
{
    log("Commit Mix");
    const auto current = currentId();
    // Without a current riff, or with one that has left the history, there is nothing to commit
    // and the call does nothing.
    const auto* source = current.isNull() ? nullptr : find(history, current);
    if (source == nullptr)
        return;
    addAndLoad(
        mix_commit::committedRiff(*source, engine_access::liveMixer(engine_access::playbackOf(engine))));
}

void RiffLifecycleController::consolidateSelectedMix(uint8_t layerMask, int player)
{
    log("Consolidate Mix mask=0x" + juce::String::toHexString(int(layerMask)) +
        " player=" + juce::String(player));
    const auto current = currentId();
    const auto* source = current.isNull() ? nullptr : find(history, current);
    // An empty selection or a riff without slots would give nothing to mix, so no new riff is
    // added.
    if (layerMask == 0 || source == nullptr || source->numSlots() == 0)
        return;
    addAndLoad(mix_commit::consolidatedRiff(
        *source, engine_access::liveMixer(engine_access::playbackOf(engine)), layerMask, player));
}
