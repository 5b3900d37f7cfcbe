#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <optional>

// Starting other programs. Arguments are always handed over as a list and never pass through a shell, so
// no text from a client can become a command.
namespace quelto::platform
{
struct ProgramResult
{
    int exitCode = -1;        // the program's exit status; -1 when it did not exit normally
    bool timedOut = false;    // the program was still running at the deadline, or when told to stop, and was
                              // killed
    juce::MemoryBlock output; // what it wrote to its standard output (standard error is discarded)
};

// Runs `arguments` (the program first; a bare name is looked up in PATH) and waits at most `timeout`, or
// until `stop` (asked every few milliseconds, from the caller's thread) says to give up. Gives nothing when
// the program cannot be started. Blocks the caller: never on the audio or message thread for a program that
// may take long.
std::optional<ProgramResult> runProgram(const juce::StringArray& arguments, std::chrono::milliseconds timeout,
                                        const std::function<bool()>& stop = {});

// Starts `arguments` without waiting for it; the child is reaped by a later launch once it has ended.
// Returns false when the program cannot be started.
bool launchProgram(const juce::StringArray& arguments);

// Opens a web address or a folder with the desktop's default application.
bool openWithDefaultApplication(const juce::String& urlOrPath);

// The first of `candidates` that is an executable file, else the one found in PATH under `name`, else {}.
juce::File findExecutable(const juce::String& name, const juce::Array<juce::File>& candidates);
} // namespace quelto::platform
