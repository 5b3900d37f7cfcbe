/*
 * Checks what the server answers for layer audio, the classification log and the browser client's
 * files. Most tests call AudioFileHandler::answer() or ViteStaticHandler::find() directly, without
 * a socket; the rest start a RunningServer and fetch from port 3456, which adds URL decoding and
 * response headers. Audio and direct log tests work in a JamFolder, a uniquely named temporary
 * directory that is removed when the test ends. The handler learns the jam's location through a
 * callback, so a test can change or withhold it.
 */
#include "ServerFixture.h"

#include "server/AudioFileHandler.h"
#include "server/ViteStaticHandler.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace
{
const juce::String riffId = "0123456789abcdef0123456789abcdef";

// Declare it before the handler or server that uses it: locals are destroyed in reverse order, so
// the folder then outlives the callbacks that capture it by reference.
struct JamFolder
{
    JamFolder()
    {
        folder.createDirectory();
        // Only the path is set here. The logs directory is not created, so the handler has to make
        // it on the first write.
        log = folder.getChildFile("logs").getChildFile("classification_log.csv");
    }
    ~JamFolder() { folder.deleteRecursively(); }
    // Layers in this layout lie directly in the jam folder, named by riff id and slot, with no
    // manifest needed.
    juce::File legacyLayer(int slot) const
    {
        return folder.getChildFile("riff_" + riffId + "_layer_" + juce::String(slot) + ".flac");
    }
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("jam-" + juce::Uuid().toString());
    juce::File log;
};
} // namespace

TEST(LayerAudioRoute, AnswersByTheShapeOfThePath)
{
    JamFolder jam;
    AudioFileHandler handler(jam.log);
    EXPECT_EQ(handler.answer("/audio/riff/" + riffId + "/layer/0").status, 503) << "before the bindings";
    handler.setJamFolderProvider([&] { return jam.folder.getFullPathName(); });

    // Four bytes are enough because answer() locates the file without decoding it.
    jam.legacyLayer(0).replaceWithText("fLaC");
    jam.legacyLayer(3).replaceWithText("fLaC");
    jam.legacyLayer(5).create();
    // The status separates kinds of failure: slot 8 is out of range and gives 400, slot 2 is valid
    // but has no file and gives 404, and slot 5 exists with no bytes and gives 500. A riff id
    // containing dots or slashes is refused as malformed, not looked up.
    const std::pair<juce::String, int> cases[] = {
        {"/audio/riff/" + riffId + "/layer/0", 200},
        {"/audio/riff/" + riffId + "/layer/x", 200}, // no digits read as layer 0
        {"/audio/riff/" + riffId + "/layer/3/extra", 200},
        {"/audio/riff/" + riffId + "/layer/8", 400},
        {"/audio/riff/" + riffId + "/layer/-1", 400},
        {"/audio/riffs/" + riffId + "/layer/0", 400},
        {"/audio/riff/" + riffId, 400},
        {"/audio/riff/" + riffId + "/layer/2", 404},
        {"/audio/riff/" + riffId + "/layer/5", 500}, // an empty file
        {"/audio", 404},
        {"/elsewhere", 404},
        {"/audio/riff/../../etc/layer/0", 400},
        {"/audio/riff/..%2f..%2fetc/layer/0", 400},
    };
    for (const auto& [path, status] : cases)
        EXPECT_EQ(handler.answer(path).status, status) << path;
    EXPECT_EQ(handler.answer("/audio/riff/" + riffId + "/layer/x").file, jam.legacyLayer(0));

    // An empty path counts as having no jam, the same as having no provider.
    handler.setJamFolderProvider([] { return juce::String(); });
    EXPECT_EQ(handler.answer("/audio/riff/" + riffId + "/layer/0").status, 503);
}

TEST(LayerAudioRoute, FindsLayersThroughTheManifestButNeverOutsideTheJam)
{
    JamFolder jam;
    AudioFileHandler handler(jam.log);
    handler.setJamFolderProvider([&] { return jam.folder.getFullPathName(); });
    const juce::String contentId = juce::String::repeatedString("ab", 32);
    // Layers listed in a manifest are stored under a directory named by the first two characters
    // of their id, here "ab".
    const auto stored = jam.folder.getChildFile("layers/ab/" + contentId + ".flac");
    stored.getParentDirectory().createDirectory();
    stored.replaceWithText("fLaC");
    // The slot is the position in layerIds: slot 0 is the stored file, slot 1 the climbing path,
    // and slot 2 is past the end.
    jam.folder.getChildFile("riff_" + riffId + ".json")
        .replaceWithText(R"({"layerIds":[")" + contentId + R"(","../../../outside"]})");
    // From a directory two levels down, such as layers/ab, three steps up reach the jam's parent.
    // A real file there means a 404 cannot be put down to a missing target.
    jam.folder.getParentDirectory().getChildFile("outside.flac").replaceWithText("secret");

    EXPECT_EQ(handler.answer("/audio/riff/" + riffId + "/layer/0").file, stored);
    EXPECT_EQ(handler.answer("/audio/riff/" + riffId + "/layer/1").status, 404);
    EXPECT_EQ(handler.answer("/audio/riff/" + riffId + "/layer/2").status, 404)
        << "beyond the manifest's ids";
    // This file lies outside the jam folder, so JamFolder's destructor does not remove it.
    jam.folder.getParentDirectory().getChildFile("outside.flac").deleteFile();
}

TEST(ClassificationLog, AppendsLinesAndRefusesControlCharacters)
{
    JamFolder jam;
    AudioFileHandler handler(jam.log);
    EXPECT_EQ(handler.answer("/log/a,b,c,d").status, 200);
    EXPECT_EQ(handler.answer("/log/e,f,g,h").body, "OK");
    // An empty entry is accepted and leaves a blank line, the second line feed at the end of the
    // expected text.
    EXPECT_EQ(handler.answer("/log/").status, 200);
    EXPECT_EQ(handler.answer("/log/x\nforged,line").status, 400);
    EXPECT_EQ(handler.answer("/log/x\r").status, 400);
    // The header is written once and ends in CR LF, while entries end in LF alone. Neither refused
    // entry left a trace.
    EXPECT_EQ(jam.log.loadFileAsString(), "timestamp,riffId,layerIdx,classification\r\na,b,c,d\ne,f,g,h\n\n");
}

// Each client adds at most its rate a second, whatever another one sends; and however much arrives over
// time, the log is the current file and one previous one, each of whole lines after the header.
TEST(ClassificationLog, KeepsEachClientToItsRateAndTheFilesToTheirSize)
{
    JamFolder jam;
    AudioFileHandler handler(jam.log);
    const juce::String line = "1735500000," + juce::String::repeatedString("f", 8000) + ",0,other";
    // The line is plain ASCII, so characters equal bytes: 11 + 8000 + 8 is 8019, and the line feed
    // makes 8020.
    const auto lineBytes = line.length() + 1;
    const auto perSecond = int(ClassificationLog::clientBytesPerSecond / size_t(lineBytes));
    int accepted = 0;
    // The last argument is the time in milliseconds, so the test controls the clock and never
    // waits. Ten tries at one instant must exceed the allowance for the count to prove anything.
    for (int i = 0; i < 10; ++i)
        accepted += handler.answer("/log/" + line, "10.0.0.2", 5000).status == 200 ? 1 : 0;
    EXPECT_EQ(accepted, perSecond);
    EXPECT_EQ(handler.answer("/log/" + line, "10.0.0.2", 5999).status, 429);
    EXPECT_EQ(handler.answer("/log/" + line, "10.0.0.3", 5999).status, 200) << "another client";
    EXPECT_EQ(handler.answer("/log/" + line, "10.0.0.2", 6000).status, 200) << "the next second";

    uint32_t now = 10000;
    // 25 MiB takes 3269 lines of 8020 bytes. Time advances with each line to stay within the rate:
    // at 4 lines a second, one every 250 ms puts the fifth in the next second.
    for (juce::int64 sent = 0; sent < (juce::int64(25) << 20); sent += lineBytes, now += 1000 / perSecond)
        ASSERT_EQ(handler.answer("/log/" + line, "10.0.0.2", now).status, 200);
    const auto previous = jam.log.getSiblingFile("classification_log.csv.1");
    const juce::String header = "timestamp,riffId,layerIdx,classification\r\n";
    for (const auto& file : {jam.log, previous})
    {
        EXPECT_LE(file.getSize(), ClassificationLog::maxFileBytes) << file.getFileName();
        const auto text = file.loadFileAsString();
        EXPECT_TRUE(text.startsWith(header)) << file.getFileName();
        const auto body = text.substring(header.length());
        // The division rounds down, so a torn or partial line makes the repeated text differ from
        // the body.
        EXPECT_EQ(body, juce::String::repeatedString(line + "\n", body.length() / lineBytes))
            << file.getFileName();
    }
    // The file was moved aside only when the next line no longer fitted, so less than one line of
    // room remains.
    EXPECT_GT(previous.getSize(), ClassificationLog::maxFileBytes - lineBytes);
}

TEST(ClassificationLog, EncodedLineFeedsAreRefusedOverHttp)
{
    RunningServer running;
    EXPECT_EQ(httpGet(3456, "/log/1,2,3,4").status, 200);
    EXPECT_EQ(httpGet(3456, "/log/1,2,3,4%0aforged").status, 400);
    EXPECT_EQ(httpGet(3456, "/log/%ff%fe").status, 400) << "not UTF-8";
    // The riff id is malformed, yet the answer is 503: the missing jam is noticed before the
    // path's shape is judged.
    const auto answer = httpGet(3456, "/audio/riff/x/layer/0");
    EXPECT_EQ(answer.status, 503);
    // The header must be on error answers too, or a page from another origin could not read the
    // status.
    EXPECT_NE(answer.head.find("Access-Control-Allow-Origin: *"), std::string::npos);
}

// A layer's FLAC over HTTP from the running server: the file as it lies in the jam, byte for byte, and
// audio that decodes to what was captured.
TEST(LayerAudioRoute, ServesALayersFlacOverHttp)
{
    JamFolder jam;
    RunningServer running;
    running.server.getJamPath = [&] { return jam.folder.getFullPathName(); };
    running.server.setupAudioHandler();
    constexpr int frames = 4800;
    {
        juce::AudioBuffer<float> tone(1, frames);
        for (int i = 0; i < frames; ++i)
            tone.setSample(0, i, 0.5f * std::sin(0.05f * float(i)));
        juce::FlacAudioFormat flac;
        // The writer owns the output stream. Both close at the end of this block, which completes
        // the file before it is requested.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            flac.createWriterFor(new juce::FileOutputStream(jam.legacyLayer(1)), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(tone, 0, frames);
    }
    const auto answer = httpGet(3456, "/audio/riff/" + riffId.toStdString() + "/layer/1");
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("Content-Type: audio/flac"), std::string::npos);
    juce::MemoryBlock stored;
    ASSERT_TRUE(jam.legacyLayer(1).loadFileAsData(stored));
    // Equal sizes are asserted first so that memcmp cannot read past the shorter buffer.
    ASSERT_EQ(answer.body.size(), stored.getSize());
    EXPECT_EQ(std::memcmp(answer.body.data(), stored.getData(), stored.getSize()), 0);

    juce::FlacAudioFormat flac;
    // The reader owns the stream, but the stream does not copy the bytes (false), so answer must
    // outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> reader(flac.createReaderFor(
        new juce::MemoryInputStream(answer.body.data(), answer.body.size(), false), true));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> decoded(1, frames);
    ASSERT_TRUE(reader->read(&decoded, 0, frames, 0, true, false));
    EXPECT_EQ(reader->lengthInSamples, frames);
    // Sample 100 has phase 0.05 * 100 = 5, about -0.479. A 24-bit step is near 1.2e-7, well inside
    // the tolerance.
    EXPECT_NEAR(decoded.getSample(0, 100), 0.5f * std::sin(5.0f), 1e-5f);
}

TEST(StaticClient, PathsChooseFilesByNameAndRoutesGetThePage)
{
    static const char page[] = "<html>", script[] = "js", logo[] = "png", demo[] = "<demo>";
    // The sizes leave out the terminating zero of each array, so "js" counts as 2.
    const ViteStaticHandler handler({{"html2canvas-pro.esm.js", script, 2},
                                     {"index.js", script, 2},
                                     {"index.html", page, 6},
                                     {"quelto-logo.png", logo, 3},
                                     {"sine-icon-demo.html", demo, 6}});
    // The last path segment picks the file by its whole, case-sensitive name, whatever directories
    // precede it. A route without an extension, such as /players/2, gets the page, but a missing
    // .js gets nothing, so a script request is never answered with HTML.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/", "index.html", "text/html"},
        {"", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/players/2", "index.html", "text/html"},
        {"/assets/index.js", "index.js", "application/javascript"},
        {"/x/y/index.js", "index.js", "application/javascript"},
        {"/assets/html2canvas-pro.esm.js", "html2canvas-pro.esm.js", "application/javascript"},
        {"/quelto-logo.png", "quelto-logo.png", "text/plain"},
        {"/sine-icon-demo.html", "sine-icon-demo.html", "text/html"},
        {"/missing.js", nullptr, nullptr},
        {"/INDEX.JS", nullptr, nullptr},
        {"/assets/xindex.js", nullptr, nullptr},
    };
    for (const auto& [path, file, type] : cases)
    {
        SCOPED_TRACE(path);
        juce::String name;
        // find() also fills in name, which then selects the content type; for "/" it must become
        // index.html.
        const auto* resource = handler.find(path, name);
        if (file == nullptr)
        {
            EXPECT_EQ(resource, nullptr);
            continue;
        }
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->fileName, file);
        EXPECT_STREQ(ViteStaticHandler::contentTypeFor(name), type);
    }
    // Unlike file names, extensions are matched without regard to case.
    EXPECT_STREQ(ViteStaticHandler::contentTypeFor("A.CSS"), "text/css");
    EXPECT_STREQ(ViteStaticHandler::contentTypeFor("icon.SVG"), "image/svg+xml");
}

TEST(StaticClient, TheBuiltClientIsServed)
{
    if (webClientResources().empty())
        GTEST_SKIP() << "built without the browser client";
    RunningServer running;
    const auto page = httpGet(3456, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    const auto script = httpGet(3456, "/assets/index.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_NE(script.head.find("application/javascript"), std::string::npos);
    // This is how a null result from find() appears over HTTP.
    EXPECT_EQ(httpGet(3456, "/missing.js").status, 404);
}
