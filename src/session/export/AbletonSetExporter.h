#pragma once

#include "core/MessageThread.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class SessionManager;

// Exports riffs as a Live set: one audio track per riff with one warped clip, a mixdown WAV per riff in a
// folder beside the set, and the set itself as an XML document in a gzip file. Progress is reported in
// phases.
//
// `exportSet` runs on the message thread and only copies; the work is one task on the disk writer's export
// thread, which stops early at shutdown; the callbacks come back on the message thread, in order.
class AbletonSetExporter
{
public:
    using Completion =
        std::function<void(const juce::File& folder, const juce::String& text, const juce::File& set)>;
    using Progress = std::function<void(const juce::String& phase, int ms, int index, int count,
                                        const juce::String& path)>;
    using Failure = std::function<void(const juce::String& reason)>;

    AbletonSetExporter(SessionManager& sessionManager, QueltoAudioState& state);

    void exportSet(const std::vector<Riff>& riffs, const juce::File& root);

    // The mixdown of one riff at `tempo`, written as `fileName` in `folder`; the file, or {} when it could
    // not be written.
    static juce::File renderMixdownWav(const Riff& riff, const juce::File& folder,
                                       const juce::String& fileName, double tempo);
    // The set document, with the mixdown file names in riff order.
    static std::unique_ptr<juce::XmlElement> buildSetFromTemplate(const std::vector<Riff>& riffs,
                                                                  double tempo,
                                                                  const juce::String& audioFolderPath,
                                                                  const juce::StringArray& fileNames);
    // One mixdown file name per riff: its label with spaces and "/" as "_", made unique with "_2", "_3" ...
    static juce::StringArray mixdownFileNames(const std::vector<Riff>& riffs);

    Completion onComplete;
    Progress onProgress;
    Failure onFailed;

private:
    struct Job;
    static void run(const Job& job);

    SessionManager& sessionManager;
    QueltoAudioState& state;
    quelto::Liveness liveness;
};
