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
    pending.push_back({{id}, durationSeconds, false, juce::Time::getMillisecondCounter() + loadTimeoutMs});
    timerCallback();
}

void ExportQueue::exportAls(const std::vector<juce::Uuid>& ids)
{
    if (ids.empty())
        return;
    pending.push_back({ids, 0, true, juce::Time::getMillisecondCounter() + loadTimeoutMs});
    timerCallback();
}

bool ExportQueue::prepare(Pending& job)
{
    bool ready = true;
    std::vector<juce::Uuid> known;
    std::vector<juce::Uuid> unloaded;
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        for (const auto& id : job.ids)
        {
            const int index = history.indexOf(id);
            if (index < 0)
            {
                juce::Logger::writeToLog("[Export] Skipping a riff that is not in the history: " +
                                         quelto::riffIdToText(id));
                continue;
            }
            known.push_back(id);
            if (!history.riffs[size_t(index)].audioLoaded.load())
                unloaded.push_back(id);
        }
    }
    job.ids = known;
    for (const auto& id : unloaded)
    {
        sessionManager.prioritiseRiff(id, history);
        ready = false;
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
