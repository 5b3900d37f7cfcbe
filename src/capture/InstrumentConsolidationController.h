#pragma once

#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <juce_events/juce_events.h>

#include <array>
#include <vector>

class RiffLifecycleController;
class SessionManager;

// Files each classified layer into its riff, homes the rhythm section, and once enough layers of one
// instrument are there folds the new ones into a composite: the first time by bouncing them into one slot,
// later by mixing them into the composite. A single timer holds off consolidations of few layers for five
// seconds.
//
// Threads: message thread only; classification results are posted to it.
class InstrumentConsolidationController : private juce::Timer
{
public:
    static constexpr int waitMs = 5000;

    InstrumentConsolidationController(RiffHistory& history, SessionManager& sessionManager,
                                      QueltoAudioState& state);
    ~InstrumentConsolidationController() override;

    RiffLifecycleController* lifecycle = nullptr; // set by the session controller; not owned

    void onLayerAnalyzed(const juce::Uuid& riffId, int layerOrder, quelto::InstrumentCategory category);
    void onLayerClassifiedExplicit(const juce::Uuid& riffId, int layerOrder,
                                   quelto::InstrumentCategory category);
    void arrangeHoming(const juce::Uuid& riffId);
    void checkCategoryCount(const juce::Uuid& riffId, quelto::InstrumentCategory category, bool isExplicit);
    // Takes the id by value: the pending entry that names it is cleared on the way.
    void consolidateCategory(juce::Uuid riffId, quelto::InstrumentCategory category);
    void cancelPending(quelto::InstrumentCategory category);
    void onRiffChanged();
    void setEnabled(quelto::InstrumentCategory category, bool on);

    struct PendingConsolidation
    {
        juce::Uuid riffId = juce::Uuid::null();
        std::vector<int> layerOrders;
    };
    const PendingConsolidation& pendingFor(quelto::InstrumentCategory category) const;

private:
    void timerCallback() override;
    void saveRiff(const Riff& riff);
    bool isEnabledFor(quelto::InstrumentCategory category) const;
    int thresholdFor(quelto::InstrumentCategory category) const;
    PendingConsolidation& entryFor(quelto::InstrumentCategory category);

    RiffHistory& history;
    SessionManager& sessionManager;
    QueltoAudioState& state;
    std::array<PendingConsolidation, 3> pending; // drums, bass (and anything else), kick
};
