/*
 * Wires the session's controllers together for as long as this object lives. Captured audio enters
 * through one process-wide hook and goes to the analysis thread, whose category returns by way of
 * the message thread to the consolidation. A category stated at capture takes the second hook,
 * straight to the consolidation. Export reports are passed on to the callbacks the owner has
 * installed, and the destructor unhooks the capture and analysis callbacks.
 */
#include "capture/SessionController.h"

#include "capture/RiffCaptureUtility.h"

SessionController::SessionController(QueltoAudioState& state, QueltoAudioEngine& engine, RiffHistory& history,
                                     SessionManager& sessionManager)
    : state(state),
      engine(engine),
      history(history),
      sessionManager(sessionManager),
      exports(sessionManager, state, history),
      playerState(state, engine),
      playerManager(state, playerState),
      firstLoop(state, engine, history, sessionManager, callbacks),
      lifecycle(state, engine, history, sessionManager, callbacks),
      consolidation(history, sessionManager, state)
{
    // lifecycle is declared before consolidation, so it is destroyed after it and the pointer
    // holds throughout.
    consolidation.lifecycle = &lifecycle;
    wireExportReports();
    // Results arrive on the analysis thread under its queue lock: hand them on and return.
    analysisThread.setResultCallback([this, token = alive.token()](const AnalysisThread::Result& result) {
        // Copied out because the queued call runs after this callback has returned, when the
        // reference may no longer hold.
        const auto riffId = result.riffId;
        const int layerOrder = result.layerOrder;
        const auto category = static_cast<quelto::InstrumentCategory>(result.category);
        quelto::postToMessageThread(token, [this, riffId, layerOrder, category] {
            consolidation.onLayerAnalyzed(riffId, layerOrder, category);
        });
    });
    RiffCaptureUtility::postCaptureCallback =
        [this](const juce::Uuid& riffId, int layerOrder, const juce::AudioBuffer<float>& audio,
               double sampleRate) { analysisThread.enqueueJob(riffId, layerOrder, audio, sampleRate); };
    RiffCaptureUtility::explicitClassifiedCallback =
        [this, token = alive.token()](const juce::Uuid& riffId, int layerOrder,
                                      quelto::InstrumentCategory category) {
            quelto::postToMessageThread(token, [this, riffId, layerOrder, category] {
                consolidation.onLayerClassifiedExplicit(riffId, layerOrder, category);
            });
        };
}

void SessionController::wireExportReports()
{
    exports.riffExporter.onComplete = [this](const juce::File& folder, const juce::String& name,
                                             const juce::File& archive) {
        if (onRiffExported)
            onRiffExported(folder, name, archive);
    };
    exports.setExporter.onProgress = [this](const juce::String& phase, int ms, int index, int count,
                                            const juce::String& path) {
        if (onAlsProgress)
            onAlsProgress(phase, ms, index, count, path);
    };
    // Each handler below keeps its own copy, since this local ends with the function.
    // onExportFailed is looked up when a report arrives, so it may be installed after
    // construction.
    const auto failed = [this](const juce::String& message) {
        if (onExportFailed)
            onExportFailed(message);
    };
    exports.riffExporter.onFailed = [failed](const juce::String& name, const juce::String& reason) {
        failed("Export of " + name + " failed: " + reason);
    };
    exports.setExporter.onFailed = [failed](const juce::String& reason) {
        failed("Live set export failed: " + reason);
    };
    exports.onFailed = [failed](const juce::String& reason) { failed("Export failed: " + reason); };
}

SessionController::~SessionController()
{
    // The hooks reach this controller: no capture may call them once it is gone.
    RiffCaptureUtility::explicitClassifiedCallback = nullptr;
    RiffCaptureUtility::postCaptureCallback = nullptr;
    // Emptied while the thread member still exists: members are destroyed after this body, and a
    // late result must not reach a controller that is partly gone.
    analysisThread.setResultCallback({});
}

void SessionController::loadRiff(const juce::Uuid& id, bool flag)
{
    consolidation.onRiffChanged();
    lifecycle.loadRiff(id, flag);
}

void SessionController::setJamActive(bool on)
{
    playerState.setJamActive(on);
    // Turning the jam off leaves a pending request alone. The release order lets a reader that
    // acquires the flag also see what the call above wrote on this thread.
    if (on)
        state.fadeInRequest.store(true, std::memory_order_release);
}
