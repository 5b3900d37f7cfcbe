#pragma once

#include "core/MessageThread.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace quelto
{
// Downloads the sound pack (a zip of "drums" and "multisamples") on a thread of its own and unpacks it
// into the documents folder, reporting through callbacks posted to the message thread.
//
// Message thread: startDownload, cancel, destruction. The archive is checked whole before anything is
// unpacked: only plain files below "drums/" and "multisamples/", no links, no "..", and at least one sample.
class SoundPackDownloader
{
public:
    enum class Status : int
    {
        Idle = 0,
        Downloading = 1,
        Extracting = 2,
        Ready = 3,
        Error = 4,
    };
    using StatusCallback = std::function<void(Status, float, const juce::String&)>;
    using DoneCallback = std::function<void(bool, const juce::String&)>;

    // The address used when the caller gives none: the environment's QUELTO_SOUND_PACK_URL when it is set,
    // else the build's setting; empty unless one of them names one.
    static juce::String configuredAddress();
    static const char* statusName(Status status) noexcept;

    SoundPackDownloader() = default;
    ~SoundPackDownloader();
    SoundPackDownloader(const SoundPackDownloader&) = delete;
    SoundPackDownloader& operator=(const SoundPackDownloader&) = delete;

    bool startDownload(StatusCallback onStatus, DoneCallback onDone, const juce::String& url = {});
    void cancel() noexcept { cancelRequested = true; }
    bool isRunning() const noexcept { return running; }

    // Unpacks a downloaded archive into `target` after checking every entry; an error text, or empty.
    static juce::String unpack(const juce::File& archive, const juce::File& target);

private:
    // How copying the answer into the part file ended.
    enum class Transfer
    {
        Complete,
        Cancelled,
        CannotOpen,
        WriteFailed,
        CutShort,
    };

    void run(juce::String url, StatusCallback onStatus, DoneCallback onDone);
    Transfer transfer(juce::InputStream& stream, const juce::File& part, const StatusCallback& onStatus);
    void report(const StatusCallback& onStatus, Status status, float progress, const juce::String& message);
    void finish(const DoneCallback& onDone, bool ok, const juce::String& message);
    void fail(const StatusCallback& onStatus, const DoneCallback& onDone, const juce::String& message);

    std::atomic<bool> running{false};
    std::atomic<bool> cancelRequested{false};
    std::thread worker;
    Liveness liveness;
};
} // namespace quelto
