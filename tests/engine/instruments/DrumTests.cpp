/*
 * Checks the way of a drum sample from a folder on disk to a sounding voice. The library sorts
 * files into one pool per pad and decodes them to stereo, raising quiet ones and refusing broken
 * ones; the sampler holds one decoded sample per slot, starts voices on a trigger and mixes them
 * into separate buses. It also collects staged hits until they are drained. The library tests
 * write their own small audio files, while the sampler tests need no disk.
 */
#include "engine/instruments/DrumSampleLibrary.h"
#include "engine/instruments/DrumSampler.h"
#include "support/LogCapture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

using namespace quelto;

namespace
{
struct ScratchDrums
{
    // createTempFile picks an unused name without creating anything, so the constructor makes the
    // folder and the destructor removes it with all that was written.
    juce::File root = juce::File::createTempFile("drums");
    ScratchDrums() { root.createDirectory(); }
    ~ScratchDrums() { root.deleteRecursively(); }

    // Writes a decaying-free sine in 24 bits, as FLAC or else as WAV by the extension, with
    // further channels at half level. It needs more than 10 frames, because frame 10 is set to the
    // peak itself.
    juce::File write(const juce::String& path, float peak, int frames = 100, int channels = 1)
    {
        const auto file = root.getChildFile(path);
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> audio(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample(c, i, peak * std::sin(0.3f * float(i)) * (c == 0 ? 1.0f : 0.5f));
        // The sine alone stays just below the peak, for instance sin(1.5) = 0.997 at frame 5. This
        // frame gives the level tests an exact peak to expect.
        audio.setSample(0, 10, peak);
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension(".flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto* stream = new juce::FileOutputStream(file);
        // The writer takes over the stream. Both are destroyed when the method returns, which
        // completes the file before the caller reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format->createWriterFor(stream, 44100, unsigned(channels), 24, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, frames);
        return file;
    }
};
} // namespace

TEST(DrumSampleLibrary, PoolsFollowFoldersExtensionsAndFilters)
{
    ScratchDrums drums;
    drums.write("02_SD_Snare/b.WAV", 0.5f);
    drums.write("02_SD_Snare/a.flac", 0.5f);
    drums.root.getChildFile("02_SD_Snare/notes.txt").replaceWithText("x");
    drums.write("02_SD_Snare/deeper/c.wav", 0.5f);
    // One folder feeds two pads here: the file names decide that the tambourine goes to pad 3 and
    // the shaker to pad 7.
    drums.write("09_Shakers/Big Tamb.wav", 0.5f);
    drums.write("09_Shakers/Small Shaker.wav", 0.5f);
    DrumSampleLibrary library;
    library.setRootForTests(drums.root);
    // The text file and the file in the deeper folder are left out, and the extension counts in
    // upper case too.
    ASSERT_EQ(library.filesForSlot(5).size(), 2u);
    EXPECT_EQ(library.filesForSlot(5)[0].getFileName(), "a.flac"); // sorted by name
    ASSERT_EQ(library.filesForSlot(3).size(), 1u);
    EXPECT_TRUE(library.filesForSlot(3)[0].getFileName().contains("Tamb"));
    ASSERT_EQ(library.filesForSlot(7).size(), 1u);
    // An empty pool has no index to draw, and pad 16, one past the last, gives an empty list.
    EXPECT_EQ(library.randomPoolIndex(0), -1);
    EXPECT_TRUE(library.filesForSlot(16).empty());
}

TEST(DrumSampleLibrary, QuietSamplesAreRaisedExceptCymbals)
{
    ScratchDrums drums;
    const auto quiet = drums.write("02_SD_Snare/quiet.wav", 0.3f);
    const auto loud = drums.write("02_SD_Snare/loud.wav", 0.95f);
    const auto hat = drums.write("04_CH_Closed_Hat/hat.wav", 0.3f);
    DrumSampleLibrary library;
    library.setRootForTests(drums.root);
    // A peak of 0.3 is raised by a factor of 3 to 0.9. A peak of 0.95 is already above that and is
    // not turned down, and the closed hat on pad 11 keeps its 0.3.
    EXPECT_NEAR(library.loadSample(5, quiet).buffer.getMagnitude(0, 0, 100), 0.9f, 1e-3f);
    EXPECT_NEAR(library.loadSample(5, loud).buffer.getMagnitude(0, 0, 100), 0.95f, 1e-3f);
    EXPECT_NEAR(library.loadSample(11, hat).buffer.getMagnitude(0, 0, 100), 0.3f, 1e-3f);
    const auto mono = library.loadSample(5, quiet);
    EXPECT_EQ(mono.buffer.getNumChannels(), 2);
    EXPECT_EQ(mono.buffer.getSample(0, 40), mono.buffer.getSample(1, 40));
}

// A WAV file cut short, or whose header claims gigabytes, is logged and skipped like a missing sample
// instead of being read to its claimed length.
TEST(DrumSampleLibrary, AWavFileThatClaimsMoreThanItHoldsIsLoggedAndSkipped)
{
    ScratchDrums drums;
    const auto good = drums.write("02_SD_Snare/good.wav", 0.5f, 4000);
    const auto cut = drums.write("02_SD_Snare/cut.wav", 0.5f, 4000);
    const auto claims = drums.write("02_SD_Snare/claims.wav", 0.5f, 4000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(cut.loadFileAsData(bytes));
    // Less than half of the bytes stay, while the header still tells the full length of 4000
    // frames at 3 bytes, or 12000 bytes.
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() * 9 / 20));
    ASSERT_TRUE(claims.loadFileAsData(bytes));
    const auto* begin = static_cast<const char*>(bytes.getData());
    const std::string_view marker = "data";
    // The marker is searched for because other chunks may come before the audio. If it were
    // missing, the search would yield the size of the file and the assertion below would stop the
    // test.
    const auto chunk = std::search(begin, begin + bytes.getSize(), marker.begin(), marker.end()) - begin;
    ASSERT_LT(size_t(chunk + 8), bytes.getSize());
    const uint32_t claimed = 0x7ffffff0; // the data chunk's length, in bytes
    // The length follows the four letters of the marker, lowest byte first: f0 ff ff 7f.
    for (size_t i = 0; i < 4; ++i)
        bytes[size_t(chunk) + 4 + i] = char((claimed >> (8 * i)) & 0xff);
    ASSERT_TRUE(claims.replaceWithData(bytes.getData(), bytes.getSize()));

    LogCapture log;
    DrumSampleLibrary library;
    library.setRootForTests(drums.root);
    EXPECT_TRUE(library.loadSample(5, good).valid);
    EXPECT_FALSE(library.loadSample(5, cut).valid);
    EXPECT_FALSE(library.loadSample(5, claims).valid);
    EXPECT_EQ(log.count("Skipped the unreadable sample"), 2) << log.all().joinIntoString("\n");
}

TEST(DrumSampler, VoicesPlayOnceRestartAndFold)
{
    DrumSampler sampler;
    DrumSampleData data;
    data.buffer.setSize(2, 10);
    // A rising ramp on the left, 0.1 to 1.0, shows by its value which frame is playing.
    for (int i = 0; i < 10; ++i)
        data.buffer.setSample(0, i, 0.1f * float(i + 1)), data.buffer.setSample(1, i, 0.05f);
    data.valid = true;
    data.sampleRate = 44100;
    EXPECT_FALSE(sampler.trigger(5, 100)); // empty
    sampler.loadSampleIntoSlot(5, data);
    EXPECT_FALSE(sampler.trigger(5, 0));
    EXPECT_FALSE(sampler.trigger(-1, 100));
    // A velocity above 127 is accepted and plays at full level: the first frame comes out as 0.1,
    // unscaled.
    ASSERT_TRUE(sampler.trigger(5, 200));

    float kickL[4] = {}, kickR[4] = {}, mainL[4] = {}, mainR[4] = {}, fxL[4] = {}, fxR[4] = {};
    const DrumSampler::DrumRenderBuses buses{{kickL, kickR}, {mainL, mainR}, {fxL, fxR}};
    std::vector<float> played;
    // Three blocks of 4 frames outlast the 10 frames of the sample, so the voice ends inside the
    // third block and the last two frames are silent.
    for (int block = 0; block < 3; ++block)
    {
        std::fill(std::begin(mainL), std::end(mainL), 0.0f);
        sampler.render(buses, 4);
        played.insert(played.end(), std::begin(mainL), std::end(mainL));
    }
    EXPECT_FLOAT_EQ(played[0], 0.1f);
    EXPECT_FLOAT_EQ(played[9], 1.0f);
    EXPECT_FLOAT_EQ(played[10], 0.0f);
    EXPECT_EQ(sampler.activeVoiceCount(), 0);
    EXPECT_EQ(kickL[0], 0.0f);

    // Beyond 1 the expected values match 1 - tanh(|x| - 1) with the sign kept: 1 - tanh(0.5) =
    // 0.538 and 1 - tanh(1) = 0.238. A louder input thus folds back to a quieter output.
    EXPECT_NEAR(DrumSampler::clip(1.5f), 0.538f, 1e-3f);
    EXPECT_NEAR(DrumSampler::clip(-2.0f), -0.238f, 1e-3f);
    EXPECT_FLOAT_EQ(DrumSampler::clip(0.7f), 0.7f);

    // Loading data that is not valid empties the slot instead of keeping the old sound.
    sampler.loadSampleIntoSlot(5, DrumSampleData{});
    EXPECT_FALSE(sampler.trigger(5, 100));
}

TEST(DrumSampler, StagedHitsAreTakenOnceWithTheLastVelocity)
{
    DrumSampler sampler;
    sampler.stageRetroMidiPending(2, 50);
    sampler.stageRetroMidiPending(2, 60);
    sampler.stageRetroMidiPending(2, 200);
    uint8_t velocity = 0;
    // Draining returns the number of hits and resets it. Of the velocities 50, 60 and 200 the last
    // one counts, limited to 127.
    EXPECT_EQ(sampler.drainRetroMidiPending(2, velocity), 3);
    EXPECT_EQ(velocity, 127);
    EXPECT_EQ(sampler.drainRetroMidiPending(2, velocity), 0);
    sampler.stageArpHold(4, 90);
    sampler.stageArpRelease(4);
    int arpVelocity = 0;
    EXPECT_EQ(sampler.drainArpPending(4, arpVelocity), 0); // a hold and its release cancel
}
