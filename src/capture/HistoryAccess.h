#pragma once

#include "core/Riff.h"

#include <optional>

class SessionManager;

// Small steps on the riff history that capture, first loop and the lifecycle share. Message thread, which
// is the only thread that adds or removes riffs; each takes the history's lock for the moment it reads.
namespace quelto::history_access
{
// A copy of the riff with that id, or nothing.
std::optional<Riff> copyOf(RiffHistory& history, const juce::Uuid& id);
// The riff's layer count, or -1 when it is not in the history.
int layersOf(RiffHistory& history, const juce::Uuid& id);
int sizeOf(RiffHistory& history);
// The id of the most recently added riff, or the null id.
juce::Uuid newestId(RiffHistory& history);

// Removes the riff and its files when it is an empty placeholder (no layers); true when it did.
bool discardIfBlank(RiffHistory& history, SessionManager& sessions, const juce::Uuid& id);

// Queues the riff's layer files, then its manifest, into `jamDir` (the open jam when empty). Both are
// queued at once, on the message thread: the disk thread then runs them in that order and in order with
// every other save and delete, so a riff's files are whole before its manifest names them, and a save can
// neither land in the next jam nor bring back a riff deleted after it.
void persist(SessionManager& sessions, const Riff& riff, const juce::String& jamDir = {});
} // namespace quelto::history_access
