#include "capture/SessionController.h"

#include "capture/RiffCaptureUtility.h"

SessionController::SessionController(QueltoAudioState& state, QueltoAudioEngine& engine, RiffHistory& history,
                                     SessionManager& sessionManager)
    : state(state),
      engine(engine),
      history(history),
      sessionManager(sessionManager),
      playerState(state, engine),
      playerManager(state, playerState),
      firstLoop(state, engine, history, sessionManager, callbacks),
      lifecycle(state, engine, history, sessionManager, callbacks),
      consolidation(history, sessionManager, state)
{
    consolidation.lifecycle = &lifecycle;
    RiffCaptureUtility::explicitClassifiedCallback =
        [this, token = alive.token()](const juce::Uuid& riffId, int layerOrder,
                                      quelto::InstrumentCategory category) {
            quelto::postToMessageThread(token, [this, riffId, layerOrder, category] {
                consolidation.onLayerClassifiedExplicit(riffId, layerOrder, category);
            });
        };
}

SessionController::~SessionController()
{
    // The hooks reach this controller: no capture may call them once it is gone.
    RiffCaptureUtility::explicitClassifiedCallback = nullptr;
    RiffCaptureUtility::postCaptureCallback = nullptr;
}

void SessionController::loadRiff(const juce::Uuid& id, bool flag)
{
    consolidation.onRiffChanged();
    lifecycle.loadRiff(id, flag);
}

void SessionController::setJamActive(bool on)
{
    playerState.setJamActive(on);
    if (on)
        state.fadeInRequest.store(true, std::memory_order_release);
}
