/*
 * Holds export requests until their audio is loaded, then hands them to the two exporters. `admit`
 * polls at once, and a timer repeats the poll until the list is empty. In each poll `prepare`
 * drops unknown ids and asks for missing audio, and `start` copies the riffs and picks the
 * exporter. The list has no lock, as it belongs to the message thread, while the history is read
 * under its own lock.
 */
#include "session/export/ExportQueue.h"

#include "session/SessionManager.h"

#include <set>

ExportQueue::ExportQueue(SessionManager& manager, QueltoAudioState& state, RiffHistory& riffHistory)
    : riffExporter(manager, state), setExporter(manager, state), sessionManager(manager), history(riffHistory)
{
}

ExportQueue::~ExportQueue()
{
    // Ends the polling before the list and the exporters are destroyed.
    stopTimer();
}

void ExportQueue::exportRiff(const juce::Uuid& id, int durationSeconds)
{
    admit({{id}, {}, durationSeconds, false, 0});
}

void ExportQueue::exportAls(const std::vector<juce::Uuid>& ids)
{
    // The order of first mention is kept: A, B, A becomes A, B.
    std::vector<juce::Uuid> once;
    std::set<juce::Uuid> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second)
            once.push_back(id);
    if (!once.empty())
        admit({std::move(once), {}, 0, true, 0});
}

// True means accepted, not exported: the job may still be waiting, or may already have been
// started or dropped by the poll below.
bool ExportQueue::admit(Pending job)
{
    if (pending.size() >= maxWaiting)
    {
        juce::Logger::writeToLog("[Export] Refused an export: " + juce::String((int)pending.size()) +
                                 " are waiting already");
        if (onFailed)
            onFailed("too many exports are waiting");
        return false;
    }
    job.deadline = juce::Time::getMillisecondCounter() + loadTimeoutMs;
    pending.push_back(std::move(job));
    // Polling here starts a riff that is already in memory without a 100 ms delay, and starts the
    // timer if anything is left waiting.
    timerCallback();
    return true;
}

bool ExportQueue::prepare(Pending& job)
{
    std::vector<juce::Uuid> known, unknown, toAsk;
    bool ready = true;
    {
        // Other threads spin while this lock is held, so logging and load requests are left until
        // after it is released.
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
    // Unknown ids are removed for good, so they are logged once. If none remain the job counts as
    // ready, and the poll discards it.
    job.ids = known;
    if (unknown.size() == 1)
        juce::Logger::writeToLog("[Export] Skipping a riff that is not in the history: " +
                                 quelto::riffIdToText(unknown.front()));
    else if (!unknown.empty())
        juce::Logger::writeToLog("[Export] Skipping " + juce::String((int)unknown.size()) +
                                 " riffs that are not in the history, the first " +
                                 quelto::riffIdToText(unknown.front()));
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
    // Ids are looked up again because the lock was released after `prepare`; a riff that has left
    // the history since then is skipped.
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
        // A job that is still loading does not hold up later ones, so jobs can start out of order.
        if (prepare(*it))
        {
            if (!it->ids.empty() && sessionManager.getDiskWriter().exportsInHand() > 0)
            {
                it->deadline = now + loadTimeoutMs; // waiting for the exporter, not for the audio
                ++it;
                continue;
            }
            // `erase` destroys the element, so `start` needs its own copy of the job.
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
    // A running timer is left alone, because starting it again would reset its countdown.
    if (pending.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer(pollMs);
}
