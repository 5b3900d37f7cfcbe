/*
 * Captures a loop of the requested number of bars and makes it the playing riff. The work starts
 * on a copy of the riff now playing, from which `buildSectionCapture` makes the new one. Once that
 * succeeds, the result is stored in the history, played and persisted, and then the layer
 * selection, the mixer and the classification hooks are brought in line with the stored riff. That
 * order matters, since the later steps read the stored riff and the slots the capture chose.
 */
#include "capture/RiffCaptureUtility.h"

#include "capture/EngineAccess.h"
#include "capture/HistoryAccess.h"
#include "capture/SectionCapture.h"
#include "core/QueltoLogger.h"
#include "engine/QueltoAudioEngine.h"
#include "session/LayerIdentity.h"
#include "session/SessionManager.h"

// Both callbacks are shared by all captures and may be empty; `runHooks` tests each before calling
// it.
RiffCaptureUtility::PostCaptureCallback RiffCaptureUtility::postCaptureCallback;
RiffCaptureUtility::ExplicitClassifiedCallback RiffCaptureUtility::explicitClassifiedCallback;

namespace
{
using namespace quelto;

constexpr uint8_t allLayers = 0xFF;

// The playing riff, as the working copy of a capture; a blank placeholder is replaced by the capture once
// the capture is sure to add a riff.
struct Working
{
    Riff riff;
    juce::Uuid blank; // the playing blank riff, or the null id
};

// Hands back a copy, so building the capture does not alter the riff in the history. Without a
// running transport, a playing riff or its entry in the history, the capture starts from an empty
// riff.
Working workingRiff(const QueltoAudioState& state, RiffPlaybackEngine& playback, RiffHistory& history)
{
    const auto playingId = playback.getCurrentlyPlayingRiffId();
    if (!state.isPlaying.load(std::memory_order_acquire) || playingId.isNull())
        return {};
    auto playing = history_access::copyOf(history, playingId);
    if (!playing)
        return {};
    // Read before the return statement moves the riff out of `playing`.
    const bool blank = playing->layers == 0;
    return {std::move(*playing), blank ? playingId : juce::Uuid::null()};
}

void selectLayers(QueltoAudioState& state, const SectionCapture& capture, const Riff& stored)
{
    // When adding, the old bits are first moved to their layers' new slots. This must come before
    // new bits are set, or those would be moved as well.
    const bool add = state.autoSelectNewLayers.load(std::memory_order_acquire);
    // What stays selected is the layers, wherever the capture put them.
    if (add)
        for (auto& mask : state.playerSelectedLayers)
            mask.store(carriedSelection(mask.load(std::memory_order_acquire), capture.moved),
                       std::memory_order_release);
    // With mask 0b0101 and a new layer in slot 1, adding gives 0b0111 and replacing gives 0b0010.
    auto select = [&](uint8_t bit) {
        for (auto& mask : state.playerSelectedLayers)
            mask.store(add ? uint8_t(mask.load(std::memory_order_acquire) | bit) : bit,
                       std::memory_order_release);
    };
    if (capture.fxBounce)
    {
        // The bounce is the newest layer; a bounce that found no room selects nothing new.
        select(capture.bounceSlot >= 0 ? uint8_t(1u << capture.bounceSlot) : uint8_t(0));
        state.layerSelectionChanged.store(true, std::memory_order_release);
        // The pause lasts until a new press of a mega effect pad clears the flag in
        // `PlayerStateController::startEffect`.
        state.megaFxSuspended.store(true, std::memory_order_release);
        return;
    }
    for (const int s : capture.newSlots)
        if (s >= 0 && s <= 7)
            select(uint8_t(1u << s));
    // A riff without layers gets all eight bits instead of keeping a selection of layers it does
    // not have.
    if (capture.newSlots.empty() && stored.layers == 0)
        for (auto& mask : state.playerSelectedLayers)
            mask.store(allLayers, std::memory_order_release);
}

void showInMixerView(const CaptureMixerView* view, const Riff& stored, bool fxBounce)
{
    if (view == nullptr)
        return;
    for (int i = 0; i < 8; ++i)
    {
        // The level is read here and the lambda captures by value, because it may run after this
        // function has returned.
        const float level = stored.faderLevelOf(i);
        postToMessageThread(view->alive, [markLayer = view->markHoldingLayer, setFader = view->setFaderLevel,
                                          i, level, fxBounce] {
            if (fxBounce && markLayer)
                markLayer(i);
            if (setFader)
                setFader(i, level);
        });
    }
}

void runHooks(const SectionCapture& capture, const Riff& stored, const QueltoAudioState& state)
{
    const auto& post = RiffCaptureUtility::postCaptureCallback;
    const auto& known = RiffCaptureUtility::explicitClassifiedCallback;
    const bool consolidating = state.autoDrumConsolidateEnabled.load(std::memory_order_acquire) ||
                               state.autoBassConsolidateEnabled.load(std::memory_order_acquire);
    for (const int s : capture.newSlots)
    {
        // Skips slots that have no order number, since both hooks name a layer by that number and
        // not by its slot.
        if (s < 0 || s >= static_cast<int>(stored.layerOrder.size()))
            continue;
        // Outside a drum context the layer's audio goes to the first hook, and only while drum or
        // bass consolidation is on.
        if (post && !capture.drumContext && consolidating && s < stored.numSlots())
            post(stored.id, stored.layerOrder[(size_t)s], stored.layerBuffers[(size_t)s],
                 stored.sourceSampleRate);
        const auto category = stored.categoryOf(s);
        // In a drum context the category is already known, so it is passed on without audio.
        // Categories other than kick and drums reach neither hook.
        if (known && capture.drumContext && s <= 7 &&
            s < static_cast<int>(stored.layerInstrumentCategories.size()) &&
            (category == InstrumentCategory::Kick || category == InstrumentCategory::Drums))
            known(stored.id, stored.layerOrder[(size_t)s], category);
    }
}
} // namespace

void RiffCaptureUtility::captureLoop(float bars, QueltoAudioState& state, QueltoAudioEngine& engine,
                                     RiffHistory& history, SessionManager& sessionManager,
                                     const CaptureMixerView* mixerView, int player, uint64_t endFrame)
{
    // Written as a negation so that a NaN rate is refused too; `<= 0.0` would let it pass.
    if (!(engine_access::sampleRateOf(engine) > 0.0))
        return;
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    auto& playback = engine_access::playbackOf(engine);

    auto working = workingRiff(state, playback, history);
    const int historySize = history_access::sizeOf(history) - (working.blank.isNull() ? 0 : 1);
    auto capture = buildSectionCapture(
        std::move(working.riff), engine_access::liveMixer(playback), engine_access::sourcesOf(engine), state,
        {bars, player, endFrame, historySize, juce::Time::getMillisecondCounter()});
    // Adding to the history, playback and the layer selection all come after this return, so a
    // failed capture leaves them alone.
    if (!capture)
    {
        QueltoLogger::log("CAPTURE", "Nothing captured: " + juce::String(bars) + " bars at " +
                                         juce::String(state.bpm.load(std::memory_order_acquire)) +
                                         " bpm make no loop");
        return;
    }
    history_access::discardIfBlank(history, sessionManager, working.blank);

    // Done before the riff is stored, so that the history entry and the persisted copy carry the
    // same layer ids.
    layer_identity::assignMissingLayerIds(capture->riff);
    // The riff is moved out here, so from now on it is read through `stored`. The other fields of
    // `capture`, such as `newSlots`, stay valid.
    Riff* stored = history.addRiff(std::move(capture->riff));
    sessionManager.evictIfNeeded(history);
    const auto playStart = juce::Time::getMillisecondCounterHiRes();
    playback.playRiff(*stored, true, capture->continuingLayers);
    const auto copyStart = juce::Time::getMillisecondCounterHiRes();
    // Persisting comes after playback has started, so the time it takes does not delay the loop.
    // The log gives the two durations separately.
    history_access::persist(sessionManager, *stored);
    const auto copyEnd = juce::Time::getMillisecondCounterHiRes();

    QueltoLogger::log("CAPTURE", "bars=" + juce::String(bars) + " layers=" + juce::String(stored->layers) +
                                     " totalMs=" + juce::String(juce::roundToInt(copyEnd - startMs)) +
                                     " playMs=" + juce::String(juce::roundToInt(copyStart - playStart)) +
                                     " copyMs=" + juce::String(juce::roundToInt(copyEnd - copyStart)) +
                                     " historySize=" + juce::String(history_access::sizeOf(history)));

    selectLayers(state, *capture, *stored);
    engine_access::mirrorMixerFrom(playback, *stored);
    showInMixerView(mixerView, *stored, capture->fxBounce);
    // By now the riff is in the history and persisted, so a hook can look it up by the id it is
    // given.
    runHooks(*capture, *stored, state);
    // `workingRiff` reads this flag, so the next capture can build on the riff started here.
    state.isPlaying.store(true, std::memory_order_release);
}
