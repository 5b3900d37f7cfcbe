/*
 * Connects the start and stop presses to the engine, the history and the session. A start only
 * stores its frame and opens the take; the stop plans the end, builds the riff, sets the tempo and
 * passes the riff to installFirstRiff, which stores, plays and saves it and sets the layer
 * selections. startOpen ties the two presses together, so a stop has to follow a start. Section
 * triggers take a separate path: they scale the bar count and go straight to RiffCaptureUtility.
 */
#include "capture/FirstLoopController.h"

#include "capture/EngineAccess.h"
#include "capture/FirstLoop.h"
#include "capture/HistoryAccess.h"
#include "core/QueltoLogger.h"
#include "core/scene/StudioScene.h"
#include "engine/QueltoAudioEngine.h"
#include "session/LayerIdentity.h"
#include "session/SessionManager.h"

namespace
{
using namespace quelto;

constexpr uint8_t allLayers = 0xFF;
constexpr float editorFaderAfterFirstLoop = 0.7f;

double nowMs()
{
    return double(juce::Time::currentTimeMillis());
}

} // namespace

FirstLoopController::FirstLoopController(QueltoAudioState& state, QueltoAudioEngine& engine,
                                         RiffHistory& history, SessionManager& sessionManager,
                                         SessionCallbacks& callbacks)
    : state(state), engine(engine), history(history), sessionManager(sessionManager), callbacks(callbacks)
{
}

void FirstLoopController::startFirstLoopRecord(int, uint64_t anchorFrame, double clientTimestampMs)
{
    const auto plan = first_loop::planStart(state, engine_access::sampleRateOf(engine), anchorFrame,
                                            clientTimestampMs, nowMs());
    QueltoLogger::log("FirstLoop", first_loop::describe(plan));
    // planStop reads this frame back from the state. A second start before the stop overwrites it,
    // so the latest start counts.
    state.firstLoopStartFrame.store(int64_t(plan.startFrame), std::memory_order_release);
    state.isPlaying.store(true, std::memory_order_release);
    startOpen = true;
}

void FirstLoopController::stopFirstLoopRecord(int player, uint64_t anchorFrame, double clientTimestampMs)
{
    const auto sources = engine_access::sourcesOf(engine);
    const auto* buffer = sources.player(std::max(player, 1));
    if (startOpen && buffer != nullptr)
    {
        const auto plan =
            first_loop::planStop(state, sources.sampleRate, *buffer, anchorFrame, clientTimestampMs, nowMs());
        QueltoLogger::log("FirstLoop", first_loop::describe(plan));
        const auto mixer = engine_access::liveMixer(engine_access::playbackOf(engine));
        auto take = first_loop::buildTake(sources, state,
                                          {mixer.pump[0], mixer.reversed[0], mixer.faders.volumeTouched[0]},
                                          std::max(player, 1), plan, juce::Time::getMillisecondCounter());
        // Closed even when no take came out, so a rejected span cannot be tried again with a
        // second stop. A stop for a player without a buffer does not get here and leaves the start
        // open.
        startOpen = false;
        if (take)
        {
            engine.setBpm(take->tempo.bpm);
            callbacks.postBpm(take->tempo.bpm);
            installFirstRiff(std::move(take->riff), take->drumContext);
        }
    }
    else
        QueltoLogger::log("FirstLoop",
                          "STOP ignored: no open start, or no buffer for player " + juce::String(player));
    // Outside both branches, so that an ignored stop leaves the recording mode too.
    state.isRecordFirstLoopMode.store(false, std::memory_order_release);
}

void FirstLoopController::installFirstRiff(Riff&& riff, bool drumContext)
{
    auto& playback = engine_access::playbackOf(engine);
    // Has to come before the name is formed: with one blank riff playing and nothing else in the
    // history, the size drops from 1 to 0 and the new riff becomes "Riff 1".
    history_access::discardIfBlank(history, sessionManager, playback.getCurrentlyPlayingRiffId());
    riff.name = "Riff " + juce::String(history_access::sizeOf(history) + 1);
    riff.captureTime = juce::Time::currentTimeMillis();
    riff.source = "Microphone";

    layer_identity::assignMissingLayerIds(riff);
    // The riff is moved into the history here, so everything below works on the stored one. The
    // layer ids are filled in beforehand and go with it.
    Riff* stored = history.addRiff(std::move(riff));
    sessionManager.evictIfNeeded(history);
    playback.playRiff(*stored, true, 0);
    state.isPlaying.store(true, std::memory_order_release);
    state.beatPhaseResetRequest.store(true, std::memory_order_release);

    const auto copyStart = juce::Time::getMillisecondCounterHiRes();
    history_access::persist(sessionManager, *stored);
    QueltoLogger::log(
        "FIRSTLOOP",
        "riffCopyMs=" + juce::String(juce::roundToInt(juce::Time::getMillisecondCounterHiRes() - copyStart)) +
            " layers=" + juce::String(stored->layers) +
            " historySize=" + juce::String(history_access::sizeOf(history)));

    // A riff with layers selects just its held slots for each player. A silent first loop has
    // none, and selecting all eight avoids leaving the players with an empty selection.
    const uint8_t selection = stored->layers > 0 ? stored->heldSlotMask() : allLayers;
    for (auto& mask : state.playerSelectedLayers)
        mask.store(selection, std::memory_order_release);
    if (stored->layers > 0)
    {
        // The engine plays layer 0 at full level, while the value posted through the callbacks is
        // 0.7.
        playback.setMixerLayerMute(0, false);
        playback.setMixerLayerVolume(0, 1.0f);
        callbacks.postMixerVolume(0, editorFaderAfterFirstLoop);
    }

    // Reports only kick and drum layers, whose category is known from the bus they came from. The
    // callback may be unset, and slots without a layer order are passed over.
    if (drumContext && RiffCaptureUtility::explicitClassifiedCallback)
        for (int s = 0; s < std::min(8, stored->numSlots()); ++s)
        {
            const auto category = stored->categoryOf(s);
            if ((size_t)s < stored->layerOrder.size() &&
                (category == InstrumentCategory::Kick || category == InstrumentCategory::Drums))
                RiffCaptureUtility::explicitClassifiedCallback(stored->id, stored->layerOrder[(size_t)s],
                                                               category);
        }
}

void FirstLoopController::triggerSection(float bars, int player, uint64_t anchorFrame, double,
                                         const CaptureMixerView* mixerView)
{
    const auto scene = StudioScene::load(StudioScene::getActiveSceneId());
    for (const auto& profile : scene.players)
    {
        if (profile.id != player)
            continue;
        // With 4 bars, beatsPerBar 8 and a nudge of 10, this gives 4 * 1.0 * 1.1 = 4.4 bars. A
        // player who is not in the active scene keeps the count unchanged.
        bars = bars * (float(profile.beatsPerBar) * 0.125f) * (profile.nudgePct / 100.0f + 1.0f);
        break;
    }
    RiffCaptureUtility::captureLoop(bars, state, engine, history, sessionManager, mixerView, player,
                                    anchorFrame);
}
