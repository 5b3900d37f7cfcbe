#pragma once

#include "session/export/AbletonSetExporter.h"
#include "session/export/RiffExporter.h"

#include <juce_events/juce_events.h>

#include <vector>

class RiffHistory;

// Starts exports once the riffs' audio is in memory: a riff still on disk is asked for first and exported
// when it has loaded; an id the history does not hold is skipped with a log line. An export copies its
// riffs' audio when it starts, and the next starts only once the exporter has finished the one before, so
// that however many exports clients ask for, one copy waits at a time; a set names each riff once, and
// asks beyond maxWaiting are refused. Message thread.
class ExportQueue : private juce::Timer
{
public:
    static constexpr int pollMs = 100;
    static constexpr int loadTimeoutMs = 60000;
    static constexpr size_t maxWaiting = 16;

    ExportQueue(SessionManager& sessionManager, QueltoAudioState& state, RiffHistory& history);
    ~ExportQueue() override;

    void exportRiff(const juce::Uuid& id, int durationSeconds);
    void exportAls(const std::vector<juce::Uuid>& ids);

    RiffExporter riffExporter;
    AbletonSetExporter setExporter;
    // An export that could not start: the display text and the reason.
    std::function<void(const juce::String&)> onFailed;

private:
    struct Pending
    {
        std::vector<juce::Uuid> ids;
        std::vector<juce::Uuid> asked; // the riffs whose audio has been asked for, once each
        int duration = 0;
        bool asSet = false;
        juce::uint32 deadline = 0;
    };

    bool admit(Pending job);
    void timerCallback() override;
    // Known ids, asking for the audio of those still on disk; true when all of them are in memory.
    bool prepare(Pending& pending);
    void start(const Pending& pending);

    SessionManager& sessionManager;
    RiffHistory& history;
    std::vector<Pending> pending;
};
