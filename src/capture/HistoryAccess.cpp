/*
 * Looks up riffs by id under the history's lock and passes removals and saves on to the history
 * and the session.
 */
#include "capture/HistoryAccess.h"

#include "session/SessionManager.h"

namespace quelto::history_access
{
std::optional<Riff> copyOf(RiffHistory& history, const juce::Uuid& id)
{
    // The copy is made while the lock is held, so the caller can go on using it after the riff has
    // changed or gone.
    const juce::SpinLock::ScopedLockType hold(history.lock);
    for (const auto& riff : history.riffs)
        if (riff.id == id)
            return riff;
    return std::nullopt;
}

int layersOf(RiffHistory& history, const juce::Uuid& id)
{
    const juce::SpinLock::ScopedLockType hold(history.lock);
    for (const auto& riff : history.riffs)
        if (riff.id == id)
            return riff.layers;
    return -1;
}

int sizeOf(RiffHistory& history)
{
    const juce::SpinLock::ScopedLockType hold(history.lock);
    return static_cast<int>(history.riffs.size());
}

juce::Uuid newestId(RiffHistory& history)
{
    const juce::SpinLock::ScopedLockType hold(history.lock);
    return history.riffs.empty() ? juce::Uuid::null() : history.riffs.back().id;
}

bool discardIfBlank(RiffHistory& history, SessionManager& sessions, const juce::Uuid& id)
{
    // An unknown id gives -1 layers and is left alone like a riff with content. layersOf has
    // released the lock by the time the riff is removed.
    if (id.isNull() || layersOf(history, id) != 0)
        return false;
    history.removeRiff(id);
    sessions.deleteRiffFiles(id);
    return true;
}

void persist(SessionManager& sessions, const Riff& riff, const juce::String& jamDir)
{
    const auto folder = jamDir.isNotEmpty() ? jamDir : sessions.getJamPath();
    sessions.syncRiffToDisk(riff, folder);
    sessions.saveSingleRiffManifest(riff, folder);
}
} // namespace quelto::history_access
