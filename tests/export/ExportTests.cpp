/*
 * Exports riffs as zip archives and as Ableton sets, then opens the results and checks names,
 * lengths, levels and structure. The exporters report through callbacks, so a test sets those
 * first, starts the export and pumps messages until a result or a failure has arrived. Most riffs
 * come from one fixture with an audible and a muted layer at different tempos, which single tests
 * alter. Some checks run outside programs on the files. The last test goes through the queue,
 * which holds an export back until the riff's audio is loaded.
 */
#include "session/export/AbletonSetExporter.h"
#include "session/export/ExportQueue.h"
#include "session/export/RiffExporter.h"
#include "session/SessionManager.h"

#include "platform/Spawn.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;

// Writes the same sine to each channel. 0.05 radians per sample is about 382 Hz at 48 kHz.
juce::AudioBuffer<float> tone(int samples, float level, int channels = 2)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, level * std::sin(0.05f * float(i)));
    return audio;
}

// Both layers last two bars, or eight beats, at their own tempo: 4 s at 120 BPM and 4.8 s at 100
// BPM. An export at 120 has to shorten the second. The layer vectors go by the same index, so the
// muted layer is the 100 BPM one.
Riff twoLayerRiff()
{
    Riff riff;
    riff.name = "Riff #7";
    riff.bpm = 120.0;
    riff.bars = 2.0f;
    riff.sourceSampleRate = rate;
    riff.layerBuffers.push_back(tone(int(rate * 4), 0.25f));   // 2 bars at 120
    riff.layerBuffers.push_back(tone(int(rate * 4.8), 0.25f)); // 2 bars at 100
    riff.layerBpms = {120.0, 100.0};
    riff.layerMuted = {false, true};
    riff.layers = 2;
    return riff;
}

// Takes ownership of the stream, which is deleted even when no reader can be made. In that case
// the result is an empty buffer and sampleRate keeps its old value, so callers start it at 0.
juce::AudioBuffer<float> readWav(juce::InputStream* stream, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream, true));
    if (reader == nullptr)
        return {};
    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> audio(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
} // namespace

TEST(RiffExporter, AnArchiveWithStemsAMixdownAndALinkFile)
{
    SessionManager sessions;
    QueltoAudioState state;
    state.bpm = 120.0;
    RiffExporter exporter(sessions, state);
    juce::File archive;
    juce::String name;
    exporter.onComplete = [&](const juce::File&, const juce::String& display, const juce::File& file) {
        name = display;
        archive = file;
    };
    juce::String failure;
    exporter.onFailed = [&](const juce::String&, const juce::String& reason) { failure = reason; };
    exporter.exportRiff(twoLayerRiff(), 0);
    // Waiting for a failure as well ends the wait early and lets the next check print the reason,
    // instead of running into the timeout.
    ASSERT_TRUE(quelto::test::pumpMessagesUntil(
        [&] { return archive != juce::File() || failure.isNotEmpty(); }, 60000));
    ASSERT_TRUE(failure.isEmpty()) << failure;
    // With no session name to use, "Riff #7" is shown as "Jam 7"; the archive's file name has
    // underscores for the spaces.
    EXPECT_EQ(name, "Jam 7");
    EXPECT_EQ(archive.getFileName(), "Export_Jam_7.zip");

    juce::ZipFile zip(archive);
    juce::StringArray entries;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        entries.add(zip.getEntry(i)->filename);
    EXPECT_TRUE(entries.contains("Jam 7 Layer 1.wav"));
    EXPECT_TRUE(entries.contains("Jam 7 Layer 2.wav")); // muted layers keep their stems
    EXPECT_TRUE(entries.contains("Jam 7.queltolink"));
    // Whether an encoder is installed depends on the machine, so the expected mixdown follows what
    // the exporter itself finds.
    const bool mp3 = RiffExporter::findEncoder() != juce::File();
    EXPECT_TRUE(entries.contains(mp3 ? "Jam 7.mp3" : "Jam 7.wav"));

    // The 100 BPM layer comes out 1.2 times shorter: two bars at the export tempo.
    double stemRate = 0;
    const auto stem =
        readWav(zip.createStreamForEntry(zip.getIndexOfFileName("Jam 7 Layer 2.wav")), stemRate);
    EXPECT_EQ(stemRate, rate);
    // 230400 frames / 1.2 = 192000, which is 4 s at 48 kHz.
    EXPECT_EQ(stem.getNumSamples(), int(rate * 4.8 / 1.2));

    const auto link = juce::JSON::parse(
        juce::String(std::unique_ptr<juce::InputStream>(
                         zip.createStreamForEntry(zip.getIndexOfFileName("Jam 7.queltolink")))
                         ->readEntireStreamAsString()));
    // 32 is the length of a juce::Uuid written as hex digits without dashes.
    EXPECT_EQ(link["riff_id"].toString().length(), 32);

    if (mp3)
    {
        // The mixdown decodes: 30 s at 120 BPM is fifteen bars.
        const auto folder = juce::File::createTempFile("mixdown");
        // createTempFile only picks an unused name, so the folder still has to be made.
        folder.createDirectory();
        zip.uncompressEntry(zip.getIndexOfFileName("Jam 7.mp3"), folder);
        const auto decoded = folder.getChildFile("decoded.wav");
        // The same program that encodes the mixdown is used to decode it, so no further tool is
        // needed for this check.
        const auto result = quelto::platform::runProgram(
            {RiffExporter::findEncoder().getFullPathName(), "--decode", "--silent",
             folder.getChildFile("Jam 7.mp3").getFullPathName(), decoded.getFullPathName()},
            std::chrono::seconds(60));
        ASSERT_TRUE(result.has_value() && result->exitCode == 0);
        double decodedRate = 0;
        const auto mix = readWav(decoded.createInputStream().release(), decodedRate);
        // The export was asked for 0 seconds, which gives the default of 30. An MP3 encoder pads
        // the ends, hence the tolerance.
        EXPECT_NEAR(mix.getNumSamples() / decodedRate, 30.0, 0.2);
        // The audible layer peaks at 0.25, so a mix near 0.98 shows that the level was raised.
        // Lossy coding moves the peak a little.
        EXPECT_NEAR(mix.getMagnitude(0, mix.getNumSamples()), 0.98f, 0.1f);
        folder.deleteRecursively();
    }
    EXPECT_FALSE(RiffExporter::exportFolder().getChildFile("Export_Temp_Jam_7").exists());

    // Outside tools read the archive and its stems as well.
    const auto listing =
        quelto::platform::runProgram({"unzip", "-l", archive.getFullPathName()}, std::chrono::seconds(30));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->exitCode, 0);
    EXPECT_TRUE(listing->output.toString().contains("Jam 7 Layer 1.wav"));
    const auto unpacked = juce::File::createTempFile("unzipped");
    unpacked.createDirectory();
    zip.uncompressEntry(zip.getIndexOfFileName("Jam 7 Layer 2.wav"), unpacked);
    // soxi -s prints the number of samples per channel, so an independent reader has to find the
    // same 192000 frames.
    const auto info = quelto::platform::runProgram(
        {"soxi", "-s", unpacked.getChildFile("Jam 7 Layer 2.wav").getFullPathName()},
        std::chrono::seconds(30));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->output.toString().trim().getIntValue(), int(rate * 4.8 / 1.2));
    unpacked.deleteRecursively();
}

TEST(AbletonSetExporter, TheSetNamesEveryClipAndEveryFileExists)
{
    SessionManager sessions;
    QueltoAudioState state;
    state.bpm = 0.0; // exported as 120
    AbletonSetExporter exporter(sessions, state);
    auto first = twoLayerRiff();
    first.name = "Bass & Drums";
    auto second = twoLayerRiff();
    second.name = "Bass & Drums"; // the same name: its own file all the same
    auto third = twoLayerRiff();
    third.name = juce::String::fromUTF8("\"Quoted\" \xf0\x9f\xa5\x81 riff");
    auto fourth = twoLayerRiff();
    fourth.name = ""; // labelled and filed by its place
    juce::File setFile;
    std::vector<juce::String> phases;
    // Records the phases in the order they are reported; the first and the last are checked after
    // the export.
    exporter.onProgress = [&](const juce::String& phase, int, int, int, const juce::String&) {
        phases.push_back(phase);
    };
    exporter.onComplete = [&](const juce::File&, const juce::String&, const juce::File& set) {
        setFile = set;
    };
    exporter.exportSet({first, second, third, fourth}, {});
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return setFile != juce::File(); }, 60000));
    EXPECT_EQ(phases.front(), "starting");
    EXPECT_EQ(phases.back(), "done");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(setFile.loadFileAsData(bytes));
    ASSERT_GT(bytes.getSize(), 2u);
    EXPECT_EQ(uint8_t(bytes[0]), 0x1f) << "a gzip file";
    EXPECT_EQ(uint8_t(bytes[1]), 0x8b) << "a gzip file";
    // The stream reads from bytes without copying them, so bytes has to outlive it.
    juce::MemoryInputStream compressed(bytes, false);
    // The decompressor does not own the local stream, hence false. The format has to be named
    // because the class expects a zlib header by default.
    juce::GZIPDecompressorInputStream gzip(&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    const auto document = juce::XmlDocument::parse(gzip.readEntireStreamAsString());
    ASSERT_NE(document, nullptr);
    const auto* set = document->getChildByName("LiveSet");
    // Above the track ids checked below, which go from 10000 to 40000.
    EXPECT_EQ(set->getChildByName("NextPointeeId")->getStringAttribute("Value"), "50000");
    EXPECT_EQ(set->getChildByName("Tempo")->getChildByName("Manual")->getStringAttribute("Value"),
              "120.000000");
    int track = 0;
    // The names in the order of the riffs, one track for each. The fourth riff has no name and is
    // called after its place, counted from 1.
    const juce::String labels[] = {"Bass & Drums", "Bass & Drums", third.name, "Riff 4"};
    std::set<juce::String> paths;
    for (auto* audio : set->getChildByName("Tracks")->getChildIterator())
    {
        EXPECT_EQ(audio->getStringAttribute("Id"), juce::String(10000 * (track + 1)));
        EXPECT_EQ(audio->getChildByName("Name")->getChildByName("UserName")->getStringAttribute("Value"),
                  labels[track]); // quotes, "&" and emoji survive
        int slot = 0;
        for (auto* clipSlot : audio->getChildByName("ClipSlots")->getChildIterator())
        {
            const auto* clip =
                clipSlot->getChildByName("ClipSlot")->getChildByName("Value")->getChildByName("AudioClip");
            // The clips lie on a diagonal: the first track has its clip in slot 0, the second in
            // slot 1 and so on, and the other slots are empty.
            EXPECT_EQ(clip != nullptr, slot == track);
            if (clip != nullptr)
            {
                // Counted in beats: two bars of four.
                EXPECT_EQ(clip->getChildByName("CurrentEnd")->getStringAttribute("Value"), "8.000000");
                const auto path = clip->getChildByName("SampleRef")
                                      ->getChildByName("FileRef")
                                      ->getChildByName("Path")
                                      ->getStringAttribute("Value");
                EXPECT_TRUE(juce::File(path).existsAsFile()) << path;
                paths.insert(path);
            }
            ++slot;
        }
        ++track;
    }
    EXPECT_EQ(track, 4);
    // A set keeps equal paths once, so four entries prove that the two riffs of the same name got
    // separate files.
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(),
                            [](const juce::String& p) { return p.endsWith("/Riff_4.wav"); }));
}

// Without an MP3 the mixdown stays a WAV, whether no encoder is installed or the one there fails half-way. A
// length asked for from outside is capped at an hour, and stems that an interrupted export left behind stay
// out of the archive.
TEST(RiffExporter, TheMixdownStaysAWavWhenNoMp3IsMade)
{
    constexpr double slowRate = 100.0; // an hour of it is small
    const auto failing =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("bad-encoder");
    // Writes a scrap of output to its seventh argument and then fails, so a broken file is left
    // where the MP3 should go. This relies on the exporter passing the output path seventh; if its
    // argument order changes, "$7" has to change with it.
    ASSERT_TRUE(failing.replaceWithText("#!/bin/sh\necho partial > \"$7\"\nexit 1\n"));
    ASSERT_TRUE(failing.setExecutePermission(true));
    struct Case
    {
        const char* what;
        juce::File encoder;
        int seconds, frames;
    };
    // An empty file stands for no encoder. The largest int is cut to 3600 s, or 360000 frames at
    // this rate; 0 asks for the default of 30 s, or 3000 frames.
    const Case cases[] = {{"no encoder", {}, std::numeric_limits<int>::max(), int(3600 * slowRate)},
                          {"an encoder that fails", failing, 0, int(30 * slowRate)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // This has to be the very folder the exporter works in for "Jam 7", or the leftover would
        // never be met. The riff has no fifth layer, so that stem can come from nowhere else.
        const auto stale = RiffExporter::exportFolder().getChildFile("Export_Temp_Jam_7");
        ASSERT_TRUE(stale.createDirectory());
        ASSERT_TRUE(stale.getChildFile("Jam 7 Layer 5.wav").replaceWithText("left by a crash"));
        SessionManager sessions;
        QueltoAudioState state;
        state.bpm = 120.0;
        RiffExporter exporter(sessions, state);
        exporter.encoder = [&c] { return c.encoder; };
        juce::File archive;
        exporter.onComplete = [&](const juce::File&, const juce::String&, const juce::File& file) {
            archive = file;
        };
        auto riff = twoLayerRiff();
        riff.sourceSampleRate = slowRate;
        // One layer of 400 frames, two bars at the low rate. riff.layers still says 2, yet a
        // single stem is expected: the buffers decide.
        riff.layerBuffers = {tone(int(4 * slowRate), 0.25f)};
        exporter.exportRiff(riff, c.seconds);
        ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return archive != juce::File(); }, 60000));

        juce::ZipFile zip(archive);
        juce::StringArray entries;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            entries.add(zip.getEntry(i)->filename);
        // Sorted so that the check does not depend on the order of entries in the archive.
        entries.sort(false);
        // The full list, so a partial MP3 or the stale stem would show up as an extra name.
        EXPECT_EQ(entries.joinIntoString("|"), "Jam 7 Layer 1.wav|Jam 7.queltolink|Jam 7.wav");
        double mixRate = 0;
        const auto mix = readWav(zip.createStreamForEntry(zip.getIndexOfFileName("Jam 7.wav")), mixRate);
        EXPECT_EQ(mix.getNumSamples(), c.frames);
        EXPECT_GT(mix.getMagnitude(0, mix.getNumSamples()), 0.9f);
    }
}

// A muted layer is heard in neither mixdown: a riff's own nor the one a set holds for each riff.
TEST(Exporters, AMutedLayerStaysOutOfTheMixdowns)
{
    constexpr int twoBars = int(4 * rate); // at 120 BPM
    // In the four seconds made here, 440 Hz and 1000 Hz both complete whole cycles, 1760 and 4000.
    // Neither therefore leaks into the other's bin when levelAt measures them.
    auto sine = [](double hz, float level) {
        juce::AudioBuffer<float> audio(2, twoBars);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < twoBars; ++i)
                audio.setSample(
                    c, i, level * float(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
        return audio;
    };
    // The level of the mix's first two bars at one frequency (a single bin of their spectrum).
    auto levelAt = [](const juce::AudioBuffer<float>& mix, double hz) {
        // Sums the left channel against a cosine and a sine of the wanted frequency, so the phase
        // does not matter. Scaled by 2 / twoBars the result is the amplitude: a sine of 0.25 sums
        // to 0.25 * 96000 = 24000 and gives 0.25 again. The mix has to hold at least twoBars
        // frames.
        double re = 0.0, im = 0.0;
        for (int i = 0; i < twoBars; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * hz * i / rate;
            re += mix.getSample(0, i) * std::cos(phase);
            im += mix.getSample(0, i) * std::sin(phase);
        }
        return 2.0 * std::hypot(re, im) / twoBars;
    };
    auto riff = twoLayerRiff();
    // The muted layer is much the louder one, so even a small share of it in the mix would exceed
    // the limit of 0.001.
    riff.layerBuffers = {sine(440.0, 0.25f), sine(1000.0, 0.9f)}; // the second one muted
    // Both layers run at the export tempo, so no change of speed moves their frequencies away from
    // the bins measured.
    riff.layerBpms = {120.0, 120.0};

    const auto folder = juce::File::createTempFile("mixdowns");
    ASSERT_TRUE(folder.createDirectory());
    // Renders directly to a file and returns its audio, with no callback to wait for.
    auto setMixdown = [&] {
        double mixRate = 0;
        const auto file = AbletonSetExporter::renderMixdownWav(riff, folder, "set.wav", 120.0);
        return readWav(file.createInputStream().release(), mixRate);
    };
    auto riffMixdown = [&] {
        SessionManager sessions;
        QueltoAudioState state;
        state.bpm = 120.0;
        RiffExporter exporter(sessions, state);
        exporter.encoder = [] { return juce::File(); }; // the mixdown stays a WAV
        juce::File archive;
        exporter.onComplete = [&](const juce::File&, const juce::String&, const juce::File& file) {
            archive = file;
        };
        exporter.exportRiff(riff, 10);
        // On a timeout the empty buffer fails the length check below, before levelAt could read
        // past its end.
        if (!quelto::test::pumpMessagesUntil([&] { return archive != juce::File(); }, 60000))
            return juce::AudioBuffer<float>();
        juce::ZipFile zip(archive);
        double mixRate = 0;
        return readWav(zip.createStreamForEntry(zip.getIndexOfFileName("Jam 7.wav")), mixRate);
    };
    // The two lambdas differ in type; std::function lets one loop run the same checks on both.
    const std::pair<const char*, std::function<juce::AudioBuffer<float>()>> mixdowns[] = {
        {"the set's", setMixdown}, {"the riff's", riffMixdown}};
    for (const auto& [which, render] : mixdowns)
    {
        const auto mix = render();
        ASSERT_GE(mix.getNumSamples(), twoBars) << which;
        EXPECT_GT(levelAt(mix, 440.0), 0.5) << which; // the audible layer, brought to the full level
        EXPECT_LT(levelAt(mix, 1000.0), 0.001) << which;
    }
    folder.deleteRecursively();
}

// An export whose files cannot be written says why, and leaves neither an archive nor a set behind.
TEST(Exporters, AnExportThatCannotWriteSaysWhy)
{
    const auto exports = RiffExporter::exportFolder();
    ASSERT_TRUE(exports.getParentDirectory().createDirectory());
    // A plain file takes the folder's path, so no folder can be made there and nothing can be
    // opened below it. The parent is created first because the file needs it.
    ASSERT_TRUE(exports.replaceWithText("a file where the folder should be"));
    SessionManager sessions;
    QueltoAudioState state;
    RiffExporter riffs(sessions, state);
    AbletonSetExporter sets(sessions, state);
    juce::String riffFailure, setFailure;
    // Shared by both completion callbacks: either one firing fails the test.
    bool reported = false;
    riffs.onFailed = [&](const juce::String&, const juce::String& reason) { riffFailure = reason; };
    riffs.onComplete = [&](const juce::File&, const juce::String&, const juce::File&) { reported = true; };
    sets.onFailed = [&](const juce::String& reason) { setFailure = reason; };
    sets.onComplete = [&](const juce::File&, const juce::String&, const juce::File&) { reported = true; };
    std::vector<juce::String> phases;
    sets.onProgress = [&](const juce::String& phase, int, int, int, const juce::String&) {
        phases.push_back(phase);
    };
    riffs.exportRiff(twoLayerRiff(), 0);
    sets.exportSet({twoLayerRiff()}, {});
    ASSERT_TRUE(
        quelto::test::pumpMessagesUntil([&] { return riffFailure.isNotEmpty() && setFailure.isNotEmpty(); }));
    // Gives a completion that comes after the failure time to arrive before the flag is checked.
    quelto::test::pumpMessages(100);
    EXPECT_FALSE(reported);
    // Earlier phases may have been reported; only the closing one must be missing.
    EXPECT_TRUE(std::find(phases.begin(), phases.end(), "done") == phases.end());
    EXPECT_TRUE(exports.existsAsFile()); // nothing was written in its place
}

TEST(RiffExporter, NamesStayInsideTheExportsFolder)
{
    // The first argument is the session's name, the second the riff's. Slashes in either must not
    // reach the file name, or it would become a path.
    const auto names = RiffExporter::namesFor("../../etc", "Riff /../x");
    EXPECT_FALSE(names.baseName.containsChar('/'));
    EXPECT_EQ(RiffExporter::namesFor("", "Riff #7").displayName, "Jam 7");
    // The part of the session name before the hyphen takes the place of "Riff": "My-Song" gives
    // "My", and the rest, "3 (Mixed)", is kept. An empty session name gives "Jam" instead, as
    // above.
    EXPECT_EQ(RiffExporter::namesFor("My-Song", "Riff 3 (Mixed)").displayName, "My 3 (Mixed)");
}

TEST(ExportQueue, UnknownRiffsAreSkippedAndUnloadedOnesWaitForTheirAudio)
{
    SessionManager sessions;
    QueltoAudioState state;
    RiffHistory history;
    ExportQueue queue(sessions, state, history);
    std::vector<juce::String> progress;
    queue.setExporter.onProgress = [&](const juce::String& phase, int, int, int, const juce::String&) {
        progress.push_back(phase);
    };
    juce::File archive;
    queue.riffExporter.onComplete = [&](const juce::File&, const juce::String&, const juce::File& file) {
        archive = file;
    };

    auto* riff = history.addRiff(twoLayerRiff());
    // Set before anything is queued, so the queue meets the riff without audio from the start.
    riff->audioLoaded = false; // still on disk
    const auto id = riff->id;
    // A fresh juce::Uuid is random and so matches no riff in the history. The set export and the
    // riff export below both wait on the same riff.
    queue.exportAls({juce::Uuid(), id}); // an unknown id never holds the others up
    queue.exportRiff(id, 1);
    quelto::test::pumpMessages(300);
    EXPECT_TRUE(progress.empty());
    {
        // Changes the riff under the history's lock. The braces release it before messages are
        // pumped again: a juce::SpinLock is not re-entrant, so code run from the loop could hang
        // on it.
        const juce::SpinLock::ScopedLockType hold(history.lock);
        history.riffs.back().audioLoaded = true; // the loader delivers it
    }
    // Both queued exports have to finish. The test for an empty list must come before back(),
    // which needs an element.
    ASSERT_TRUE(quelto::test::pumpMessagesUntil(
        [&] { return archive != juce::File() && !progress.empty() && progress.back() == "done"; }, 60000));
}
