#pragma once

#include "core/MessageThread.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <juce_core/juce_core.h>

#include <functional>

class SessionManager;

// Turns one riff into one zip archive in the exports folder: a WAV stem per layer, a normalised, faded and
// soft-clipped mixdown of the unmuted layers (MP3 when the encoder is installed, else WAV) and a link file
// that names the jam and the riff. Everything is rendered at the tempo current when the export is asked for.
//
// `exportRiff` runs on the message thread and only copies; the work is one task on the disk writer's export
// thread, which stops early at shutdown; the outcome comes back on the message thread. An export that cannot
// write every file leaves no archive and reports why.
class RiffExporter
{
public:
    static constexpr int defaultMinSeconds = 30;
    static constexpr int maxSeconds = 3600;

    using Completion =
        std::function<void(const juce::File& folder, const juce::String& name, const juce::File& archive)>;
    using Failure = std::function<void(const juce::String& name, const juce::String& reason)>;

    RiffExporter(SessionManager& sessionManager, QueltoAudioState& state);

    void exportRiff(const Riff& riff, int minSeconds);

    Completion onComplete;
    Failure onFailed;
    // Where each export looks for the MP3 encoder; an empty file means none. Tests hand in another.
    std::function<juce::File()> encoder = &RiffExporter::findEncoder;

    // The names an export uses, for the riff's name in the named jam.
    struct Names
    {
        juce::String displayName; // "Jam 3"
        juce::String baseName;    // "Jam_3"
    };
    static Names namesFor(const juce::String& jamName, const juce::String& riffName);
    static juce::File exportFolder();
    // The encoder, looked for at its usual places; an empty file when none is installed.
    static juce::File findEncoder();
    // The link file's text for a jam and a riff.
    static juce::String linkFileText(const juce::String& jamName, const juce::Uuid& riffId);

private:
    struct Job;
    static void run(const Job& job);

    SessionManager& sessionManager;
    QueltoAudioState& state;
    quelto::Liveness liveness;
};
