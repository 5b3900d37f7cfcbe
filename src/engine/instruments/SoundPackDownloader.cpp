/*
 * Fetches an archive into a part file on a worker thread, then checks it and unpacks it into the
 * documents folder. startDownload claims `running` and starts `run`, which goes through `transfer`
 * and `unpack` and releases the claim on every way out. Results leave through `report`, `finish`
 * and `fail`, which post the callbacks with the liveness token. `cancelRequested` is the only
 * signal to the worker, and `transfer` is where it is polled.
 */
#include "engine/instruments/SoundPackDownloader.h"

#include "core/Files.h"
#include "platform/Folders.h"
#include "platform/SafeFile.h"

namespace quelto
{
namespace
{
constexpr int connectionTimeoutMs = 20000;
constexpr int maxRedirects = 5;
constexpr int chunkBytes = 65536;
constexpr juce::uint32 progressIntervalMs = 200;
constexpr const char* partFileName = ".soundpack_v1.zip.part";
// The trailing slash is part of the match: "drums/kick.wav" passes, "drumsticks/kick.wav" does
// not.
constexpr const char* packFolders[] = {"drums/", "multisamples/"};
constexpr const char* addressVariable = "QUELTO_SOUND_PACK_URL";

#ifndef QUELTO_SOUND_PACK_URL
#define QUELTO_SOUND_PACK_URL ""
#endif

// An entry that may be unpacked: a plain relative file path below one of the pack's two folders.
bool isAcceptableEntry(const juce::ZipFile::ZipEntry& entry)
{
    const auto& name = entry.filename;
    if (entry.isSymbolicLink || name.isEmpty() || name.startsWith("/") || name.containsChar('\\') ||
        name.endsWith("/"))
        return false;
    if (std::none_of(std::begin(packFolders), std::end(packFolders),
                     [&](const char* top) { return name.startsWith(top); }))
        return false;
    // The prefix test says nothing about the rest of the path, so each component is checked by
    // itself: "drums/a/b.wav" is tested as "drums", "a" and "b.wav".
    for (const auto& part : juce::StringArray::fromTokens(name, "/", {}))
        if (!util::isPlainName(part))
            return false;
    return true;
}
bool isSampleFile(const juce::String& name)
{
    // Only the text after the last dot counts, in any case: "Kick.WAV" is a sample, "kick.wav.txt"
    // is not.
    const auto extension = name.fromLastOccurrenceOf(".", false, false).toLowerCase();
    return extension == "wav" || extension == "flac";
}
} // namespace

juce::String SoundPackDownloader::configuredAddress()
{
    // Trimmed first, so a variable holding only spaces counts as unset.
    const auto chosen = juce::SystemStats::getEnvironmentVariable(addressVariable, {}).trim();
    return chosen.isNotEmpty() ? chosen : juce::String(QUELTO_SOUND_PACK_URL);
}

const char* SoundPackDownloader::statusName(Status status) noexcept
{
    switch (status)
    {
    case Status::Downloading:
        return "downloading";
    case Status::Extracting:
        return "extracting";
    case Status::Ready:
        return "ready";
    case Status::Error:
        return "error";
    default:
        return "idle";
    }
}

// The worker uses this object's members, so it has to end before they go, and destroying a
// joinable std::thread would terminate the program. The flag is set first to shorten the wait, but
// the join still lasts until a blocking read returns or an unpacking under way is done.
SoundPackDownloader::~SoundPackDownloader()
{
    cancelRequested = true;
    if (worker.joinable())
        worker.join();
}

bool SoundPackDownloader::startDownload(StatusCallback onStatus, DoneCallback onDone, const juce::String& url)
{
    bool expected = false;
    // Test and claim are one atomic step, so two calls cannot both start a worker. A refused call
    // uses neither callback.
    if (!running.compare_exchange_strong(expected, true))
        return false;
    // An earlier worker has cleared `running` but stays joinable after it ends, and assigning over
    // a joinable std::thread terminates the program.
    if (worker.joinable())
        worker.join();
    // Cleared only after the join; a cancel left over from the last download would otherwise stop
    // this one before its first chunk.
    cancelRequested = false;
    report(onStatus, Status::Downloading, 0.0f, {});
    // The address and both callbacks are captured by value, because the thread outlives this call
    // and its parameters.
    worker = std::thread([this, url = url.isNotEmpty() ? url : configuredAddress(), onStatus, onDone] {
        run(url, onStatus, onDone);
    });
    return true;
}

void SoundPackDownloader::report(const StatusCallback& onStatus, Status status, float progress,
                                 const juce::String& message)
{
    if (onStatus)
        postToMessageThread(liveness.token(),
                            [onStatus, status, progress, message] { onStatus(status, progress, message); });
}

void SoundPackDownloader::finish(const DoneCallback& onDone, bool ok, const juce::String& message)
{
    // Released before the callback is posted, so that onDone may call startDownload again without
    // being refused.
    running = false;
    if (onDone)
        postToMessageThread(liveness.token(), [onDone, ok, message] { onDone(ok, message); });
}

void SoundPackDownloader::fail(const StatusCallback& onStatus, const DoneCallback& onDone,
                               const juce::String& message)
{
    report(onStatus, Status::Error, 0.0f, message);
    finish(onDone, false, message);
}

juce::String SoundPackDownloader::unpack(const juce::File& archive, const juce::File& target)
{
    juce::ZipFile zip(archive);
    int samples = 0;
    // The first pass only reads the directory of the archive, so a bad last entry is found before
    // the first file is written.
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry(i);
        // A link whose name ends in "/" is not skipped here; it goes on to isAcceptableEntry,
        // which refuses it.
        if (entry->filename.endsWith("/") && !entry->isSymbolicLink)
            continue; // a folder: made as its files need it
        if (!isAcceptableEntry(*entry))
            return "the archive holds an entry that may not be unpacked: " + entry->filename;
        samples += isSampleFile(entry->filename) ? 1 : 0;
    }
    // A pack without a single sample would report success and change nothing that can be heard.
    if (samples == 0)
        return "Downloaded sound pack archive was empty or corrupt.";

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry(i);
        if (entry->filename.endsWith("/"))
            continue;
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        if (in == nullptr)
            return "Extraction failed: cannot read " + entry->filename;
        juce::File destination = target;
        for (const auto& part : juce::StringArray::fromTokens(entry->filename, "/", {}))
            destination = util::childNamed(destination, part);
        const auto written = platform::replaceFileSafely(destination, [&](const juce::File& temporary) {
            juce::FileOutputStream out(temporary);
            // Buffered bytes may reach the disk only at the flush, so the status is read after it;
            // a full disk could go unnoticed otherwise. The -1 copies the stream to its end.
            return out.openedOk() && out.writeFromInputStream(*in, -1) >= 0 &&
                   (out.flush(), out.getStatus().wasOk());
        });
        if (written.failed())
            return "Extraction failed: " + written.getErrorMessage();
    }
    return {};
}

SoundPackDownloader::Transfer SoundPackDownloader::transfer(juce::InputStream& stream, const juce::File& part,
                                                            const StatusCallback& onStatus)
{
    juce::FileOutputStream out(part, 16384);
    if (!out.openedOk())
        return Transfer::CannotOpen;
    const auto total = stream.getTotalLength();
    juce::int64 received = 0;
    juce::uint32 lastReport = 0;
    bool first = true;
    juce::HeapBlock<char> chunk(chunkBytes);
    for (;;)
    {
        if (cancelRequested)
        {
            out.flush();
            return Transfer::Cancelled;
        }
        const int read = stream.read(chunk.get(), chunkBytes);
        if (read <= 0)
            break;
        if (!out.write(chunk.get(), size_t(read)))
            return Transfer::WriteFailed;
        received += read;
        const auto now = juce::Time::getMillisecondCounter();
        // The unsigned difference survives the wrap of the 32-bit counter: from 4294967290 to 200
        // is 206 ms. `first` lets the first chunk report whatever the counter reads.
        if (first || now - lastReport >= progressIntervalMs)
        {
            first = false;
            lastReport = now;
            // Held at 0.99 because 1.0 belongs to the Extracting status; without a known total it
            // stays at 0.
            const float progress =
                total > 0 ? std::min(0.99f, float(double(received) / double(total))) : 0.0f;
            report(onStatus, Status::Downloading, progress, {});
        }
    }
    out.flush();
    if (!out.getStatus().wasOk())
        return Transfer::WriteFailed;
    // A read of 0 or less ends the loop for a finished answer and a broken connection alike, so
    // the byte count decides. With no total from the server, a short answer cannot be told apart.
    if (total > 0 && received < total && !cancelRequested)
        return Transfer::CutShort;
    return cancelRequested ? Transfer::Cancelled : Transfer::Complete;
}

void SoundPackDownloader::run(juce::String url, StatusCallback onStatus, DoneCallback onDone)
{
    const auto folder = platform::queltoDocumentsFolder();
    if (!folder.createDirectory())
        return fail(onStatus, onDone, "Could not create ~/Documents/Quelto folder.");
    if (url.isEmpty())
        return fail(onStatus, onDone, "This build has no address to download the sound pack from.");

    const auto part = folder.getChildFile(partFileName);
    // juce::FileOutputStream appends to an existing file, so a leftover part would put old bytes
    // in front of the new ones.
    part.deleteFile();
    int statusCode = 0;
    auto stream = juce::URL(url).createInputStream(
        juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
            .withConnectionTimeoutMs(connectionTimeoutMs)
            .withNumRedirectsToFollow(maxRedirects)
            .withStatusCode(&statusCode));
    // A status code still at 0 means that none was filled in; the stream alone decides then.
    if (stream == nullptr || (statusCode != 0 && (statusCode < 200 || statusCode > 299)))
        return fail(onStatus, onDone,
                    "Download failed (HTTP " + juce::String(statusCode) + "). Check internet connection.");

    const auto outcome = transfer(*stream, part, onStatus);
    // `transfer` has returned and closed its output by now, which matters where an open file
    // cannot be deleted.
    if (outcome != Transfer::Complete)
        part.deleteFile();
    switch (outcome)
    {
    case Transfer::CannotOpen:
        return fail(onStatus, onDone, "Could not write temporary archive to ~/Documents/Quelto.");
    case Transfer::WriteFailed:
        return fail(onStatus, onDone, "Disk write failed while downloading sound pack.");
    case Transfer::CutShort:
        return fail(onStatus, onDone, "Download failed (connection lost). Check internet connection.");
    case Transfer::Cancelled:
        running = false; // a cancelled download ends without a report
        return;
    case Transfer::Complete:
        break;
    }

    report(onStatus, Status::Extracting, 1.0f, {});
    const auto error = unpack(part, folder);
    part.deleteFile();
    if (error.isNotEmpty())
        return fail(onStatus, onDone,
                    error.startsWith("Downloaded") || error.startsWith("Extraction")
                        ? error
                        : "Extraction failed: " + error);
    report(onStatus, Status::Ready, 1.0f, {});
    finish(onDone, true, {});
}
} // namespace quelto
