#include "session/export/ExportQueue.h"

#include "session/SessionManager.h"

ExportQueue::ExportQueue(SessionManager& manager, QueltoAudioState& state, RiffHistory& riffHistory)
    : riffExporter(manager, state), setExporter(manager, state), sessionManager(manager), history(riffHistory)
{
}

ExportQueue::~ExportQueue()
{
    stopTimer();
}

void ExportQueue::exportRiff(const juce::Uuid& id, int durationSeconds)
{
    pending.push_back(
        {{id}, {}, durationSeconds, false, juce::Time::getMillisecondCounter() + loadTimeoutMs});
    timerCallback();
}

void ExportQueue::exportAls(const std::vector<juce::Uuid>& ids)
{
    if (ids.empty())
        return;
    pending.push_back({ids, {}, 0, true, juce::Time::getMillisecondCounter() + loadTimeoutMs});
    timerCallback();
}

bool ExportQueue::prepare(Pending& job)
{
    std::vector<juce::Uuid> known, unknown, toAsk;
    bool ready = true;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        for (const auto& id : job.ids)
        {
            const int index = history.indexOf(id);
            if (index < 0)
            {
                unknown.push_back(id);
                continue;
            }
            known.push_back(id);
            // A riff without layers has no audio to wait for.
            const auto& riff = history.riffs[size_t(index)];
            if (riff.audioLoaded.load() || riff.layers == 0)
                continue;
            ready = false;
            // Asked once, so that a background load moves to the front; again only when the riff's audio was
            // let go meanwhile. Asking on every poll would read the whole riff again each time.
            const bool asked = std::find(job.asked.begin(), job.asked.end(), id) != job.asked.end();
            if (!asked || !riff.loadRequested.load())
                toAsk.push_back(id);
        }
    }
    job.ids = known;
    for (const auto& id : unknown)
        juce::Logger::writeToLog("[Export] Skipping a riff that is not in the history: " +
                                 quelto::riffIdToText(id));
    for (const auto& id : toAsk)
    {
        if (std::find(job.asked.begin(), job.asked.end(), id) == job.asked.end())
        {
            job.asked.push_back(id);
            juce::Logger::writeToLog("[Export] Waiting for the audio of riff " + quelto::riffIdToText(id));
        }
        sessionManager.prioritiseRiff(id, history);
    }
    return ready;
}

void ExportQueue::start(const Pending& job)
{
    std::vector<Riff> riffs;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        for (const auto& id : job.ids)
            if (const int index = history.indexOf(id); index >= 0)
                riffs.push_back(history.riffs[size_t(index)]);
    }
    if (riffs.empty())
        return;
    if (job.asSet)
        setExporter.exportSet(riffs, {});
    else
        riffExporter.exportRiff(riffs.front(), job.duration);
}

void ExportQueue::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    for (auto it = pending.begin(); it != pending.end();)
    {
        if (prepare(*it))
        {
            const auto job = *it;
            it = pending.erase(it);
            if (job.ids.empty())
                continue;
            start(job);
        }
        else if (now > it->deadline)
        {
            if (onFailed)
                onFailed("The riff's audio did not load in time");
            it = pending.erase(it);
        }
        else
            ++it;
    }
    if (pending.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer(pollMs);
}
