/*
 * Downloads sound packs from a loopback HTTP server and checks the final callback, the status
 * reports and the files left in the documents folder. Archives are built in memory and served
 * under short paths, so no outside network is needed. The download helper starts a download, pumps
 * messages until the result arrives and returns what the callbacks recorded. One test drives the
 * downloader directly, because it needs two starts on the same object.
 */
#include "engine/instruments/SoundPackDownloader.h"

#include "platform/Folders.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace quelto;

namespace
{
juce::MemoryBlock zipOf(const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    // The stream keeps its own copy of the text and the builder owns the stream. Level 0 stores
    // the entry uncompressed. Names go in as given, "../" included.
    for (const auto& [name, content] : entries)
        builder.addEntry(new juce::MemoryInputStream(content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                         0, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

struct Outcome
{
    // Tells a missing answer from a failed download, since ok is false in both.
    bool finished = false;
    bool ok = false;
    juce::String message;
    std::vector<SoundPackDownloader::Status> statuses;
};

Outcome download(const juce::String& url)
{
    SoundPackDownloader downloader;
    Outcome outcome;
    // EXPECT and not ASSERT, which works only in functions that return void. The callbacks write
    // to the local outcome by reference, so they have to arrive before the return.
    EXPECT_TRUE(downloader.startDownload(
        [&](SoundPackDownloader::Status s, float, const juce::String&) { outcome.statuses.push_back(s); },
        [&](bool ok, const juce::String& message) {
            outcome.finished = true;
            outcome.ok = ok;
            outcome.message = message;
        },
        url));
    EXPECT_TRUE(test::pumpMessagesUntil([&] { return outcome.finished; }, 30000));
    // Gives late status reports time to arrive, because the tests look at the last one.
    test::pumpMessages(20);
    return outcome;
}

juce::File target()
{
    return platform::queltoDocumentsFolder();
}
} // namespace

TEST(SoundPackDownloader, AGoodPackInstallsItsFolders)
{
    test::LoopbackHttpServer server;
    server.serve("/pack.zip", {200,
                               zipOf({{"drums/02_SD_Snare/Tight Snare.wav", "RIFF"},
                                      {"multisamples/quelto_bank.json", "{}"}}),
                               false,
                               {}});
    // The download starts here, so the pack arrives only if the redirect is followed.
    server.serve("/moved", {302, {}, false, server.url("/pack.zip")});
    const auto outcome = download(server.url("/moved"));
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.statuses.back(), SoundPackDownloader::Status::Ready);
    EXPECT_TRUE(target().getChildFile("drums/02_SD_Snare/Tight Snare.wav").existsAsFile());
    EXPECT_TRUE(target().getChildFile("multisamples/quelto_bank.json").existsAsFile());
    EXPECT_FALSE(target().getChildFile(".soundpack_v1.zip.part").exists());
}

TEST(SoundPackDownloader, BadAnswersAndHostileArchivesLeaveNothingBehind)
{
    test::LoopbackHttpServer server;
    const auto good = zipOf({{"drums/02_SD_Snare/a.wav", "RIFF"}});
    // The body is a good archive; the flag set to true is what makes this answer fail.
    server.serve("/cut.zip", {200, good, true, {}});
    server.serve("/empty.zip", {200, zipOf({}), false, {}});
    // The first entry would be acceptable alone. The check for the drums folder fails if it stays
    // behind when the second is refused.
    server.serve("/escape.zip", {200, zipOf({{"drums/a.wav", "x"}, {"../../outside.txt", "x"}}), false, {}});
    server.serve("/elsewhere.zip", {200, zipOf({{"StudioScenes/x.json", "{}"}}), false, {}});
    struct Case
    {
        const char* path;
        const char* messageStart;
    };
    for (auto [path, messageStart] :
         {Case{"/missing.zip", "Download failed (HTTP 404)"}, Case{"/cut.zip", "Download failed"},
          Case{"/empty.zip", "Downloaded sound pack archive was empty or corrupt."},
          Case{"/escape.zip", "Extraction failed"}, Case{"/elsewhere.zip", "Extraction failed"}})
    {
        const auto outcome = download(server.url(path));
        EXPECT_FALSE(outcome.ok) << path;
        EXPECT_TRUE(outcome.message.startsWith(messageStart)) << path << ": " << outcome.message;
        EXPECT_EQ(outcome.statuses.back(), SoundPackDownloader::Status::Error) << path;
        EXPECT_FALSE(target().getChildFile("drums").exists()) << path;
        EXPECT_FALSE(target().getChildFile("StudioScenes").exists()) << path;
        EXPECT_FALSE(target().getChildFile(".soundpack_v1.zip.part").exists()) << path;
        // Seen from a folder directly inside the target, ../../outside.txt lands beside the
        // target, which is the place checked here.
        EXPECT_FALSE(target().getSiblingFile("outside.txt").exists()) << path;
    }
}

TEST(SoundPackDownloader, WithoutAnAddressItSaysSo)
{
    if (SoundPackDownloader::configuredAddress().isNotEmpty())
        GTEST_SKIP() << "a sound-pack address is set";
    // The helper expects startDownload to return true even for an empty address; the failure comes
    // through the finish callback.
    const auto outcome = download({});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.contains("address")) << outcome.message;
    // Players read it in a toast: no setting of the build or the environment is named.
    EXPECT_FALSE(outcome.message.contains("QUELTO_")) << outcome.message;
}

TEST(SoundPackDownloader, OneDownloadAtATime)
{
    test::LoopbackHttpServer server;
    SoundPackDownloader downloader;
    std::atomic<bool> done{false};
    ASSERT_TRUE(downloader.startDownload(
        {}, [&](bool, const juce::String&) { done = true; }, server.url("/none")));
    // Refused while the first download is under way, although the first is bound to fail on a path
    // that was not served.
    EXPECT_FALSE(downloader.startDownload({}, {}, server.url("/none")));
    EXPECT_TRUE(test::pumpMessagesUntil([&] { return done.load(); }, 30000));
}
