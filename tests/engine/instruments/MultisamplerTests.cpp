/*
 * Loads multisample patches, plays notes offline and checks the sound, the voices and the log that
 * result. Patches come from the factory bank, from a WAV and manifest written on the spot, or from
 * buffers filled in memory. A playing test prepares an instrument, loads a patch and then starts
 * notes, and the play helper renders block after block on the test's own thread. One test renders
 * on a second thread instead, while the main thread keeps loading patches. Velocity bands, bank
 * loading and the loop and tail preparation are checked directly, without an instrument.
 */
#include "engine/instruments/MultisampleLibrary.h"
#include "engine/instruments/Multisampler.h"
#include "engine/instruments/SampleLoopPrep.h"

#include "support/LogCapture.h"
#include "support/Pitch.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

using namespace quelto;

namespace
{
const juce::File factoryBank = juce::File(QUELTO_FACTORY_SOUNDS).getChildFile("multisamples");

// Returns the left channel; the right one is rendered and dropped. Both start at zero, so frames
// the instrument leaves alone read as silence. The last block is cut to fit: 22050 frames make 45
// blocks of 480 and one of 450.
std::vector<float> play(Multisampler& instrument, int frames, int block = 480)
{
    std::vector<float> left(size_t(frames), 0.0f), right(size_t(frames), 0.0f);
    for (int done = 0; done < frames; done += block)
    {
        const int n = std::min(block, frames - done);
        float* channels[] = {left.data() + done, right.data() + done};
        instrument.render(channels, 2, n);
    }
    return left;
}

MultisampleManifest factoryPatch(const char* name)
{
    return MultisampleLibrary::loadPatch(MultisampleLibrary::loadBank(factoryBank), name);
}
} // namespace

TEST(MultisampleLibrary, VelocityBandsMeetHalfway)
{
    MultisampleManifest manifest;
    // Out of order and with 80 twice, so the bands cannot follow the order of the samples. By
    // velocity, index 1 is the lowest, 0 and 3 share the middle and 2 is the highest.
    for (int velocity : {80, 40, 127, 80})
    {
        MultiSample sample;
        sample.velocity = velocity;
        manifest.samples.push_back(sample);
    }
    MultisampleLibrary::deriveVelocityBands(manifest);
    EXPECT_EQ(manifest.samples[1].velLow, 1);
    // Neighbouring velocities split at their midpoint, rounded down: (40 + 80) / 2 = 60, and (80 +
    // 127) / 2 = 103.5 gives 103. The louder band starts one above, so there is neither a gap nor
    // an overlap.
    EXPECT_EQ(manifest.samples[1].velHigh, 60);
    EXPECT_EQ(manifest.samples[0].velLow, 61);
    EXPECT_EQ(manifest.samples[0].velHigh, 103);
    EXPECT_EQ(manifest.samples[3].velLow, 61);
    EXPECT_EQ(manifest.samples[2].velLow, 104);
    EXPECT_EQ(manifest.samples[2].velHigh, 127);
}

TEST(MultisampleLibrary, FactoryBankLoadsEveryPatch)
{
    const auto bank = MultisampleLibrary::loadBank(factoryBank);
    ASSERT_TRUE(bank.ok);
    for (const auto& patch : bank.patches)
    {
        const auto manifest = MultisampleLibrary::loadPatch(bank, patch.patchName);
        EXPECT_TRUE(manifest.loaded) << patch.patchName;
        EXPECT_EQ(manifest.samples.size(), 34u) << patch.patchName;
    }
    // Patch names are matched by case. This shows something as long as the first patch's name
    // holds a capital letter.
    EXPECT_FALSE(MultisampleLibrary::loadPatch(bank, bank.patches[0].patchName.toLowerCase()).loaded);
}

// A manifest garbled by hand or by a broken disk: numbers out of all reason are logged and replaced, the
// sample still loads, and a note plays finite sound instead of reading outside the sample.
TEST(MultisampleLibrary, NumbersOutOfReasonInAManifestAreReplaced)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("GarbledPatch");
    ASSERT_TRUE(folder.getChildFile("Samples").createDirectory());
    {
        // Half a second at 44.1 kHz and about 440 Hz: 0.0627 * 44100 / (2 * pi).
        juce::AudioBuffer<float> tone(1, 22050);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(0, i, 0.5f * std::sin(0.0627f * float(i)));
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed, so this
        // inner block has to end before the manifest is loaded.
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            new juce::FileOutputStream(folder.getChildFile("Samples/a.wav")), 44100.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
    }
    const auto manifestFile = folder.getChildFile("resampler_manifest.json");
    ASSERT_TRUE(manifestFile.replaceWithText(R"({"sampleRate": -44100, "loopEnabled": true,
        "loopStartSeconds": 1e300, "loopLengthSeconds": -5,
        "samples": [{"fileName": "a.wav", "midiNote": -1e30, "loopStart": 1e300, "loopEnd": 5}]})"));

    const LogCapture log;
    const auto manifest = MultisampleLibrary::loadManifest(manifestFile);
    ASSERT_TRUE(manifest.loaded);
    EXPECT_EQ(manifest.sampleRate, 44100.0);
    EXPECT_EQ(manifest.samples[0].rootNote, 0);
    EXPECT_EQ(log.count("[Instruments] Ignored the sample rate"), 1);
    EXPECT_EQ(log.count("[Instruments] Ignored the loop"), 1); // the start; a short length is raised later

    Multisampler synth(MultiTarget::Synth);
    synth.prepare(48000, 256);
    synth.loadSamples(manifest);
    // With the root at 0, note 12 is an octave up and runs through the half-second tone in a
    // quarter of a second. The 9600 frames, 0.2 s at 48 kHz, fit inside that.
    synth.noteOn(12, 127);
    const auto out = play(synth, 9600);
    float peak = 0.0f;
    for (const float x : out)
    {
        // std::max keeps the old peak when the new value is a NaN, so the peak check alone would
        // let one through.
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::abs(x));
    }
    EXPECT_GT(peak, 0.05f);
    folder.deleteRecursively();
}

// A 44.1 kHz patch must play A4 at 440 Hz on any stream rate, hold without a click and end after release.
TEST(Multisampler, NoteSixtyNineIsInTuneAtEveryRateAndEndsAfterRelease)
{
    const auto manifest = factoryPatch("Glass Keys");
    ASSERT_TRUE(manifest.loaded);
    for (double rate : {44100.0, 48000.0})
    {
        Multisampler synth(MultiTarget::Synth);
        synth.prepare(rate, 480);
        synth.ampReleaseMs = 200.0f;
        synth.filterCutoffHz = 20000.0f;
        synth.loadSamples(manifest);
        synth.noteOn(69, 127);
        const auto held = play(synth, int(rate * 20.0));
        // The last second of twenty, so the pitch is that of the long-held note and not of its
        // attack.
        const std::vector<float> late(held.end() - int(rate), held.end());
        // 1200 * log2(f / 440) is the distance from A4 in cents; 5 cents are about 1.3 Hz here.
        EXPECT_NEAR(1200.0 * std::log2(quelto::test::pitchOf(late, rate, 40.0) / 440.0), 0.0, 5.0) << rate;
        // No click: no step between neighbouring samples far beyond the signal's own slope.
        float largestStep = 0.0f, peak = 0.0f;
        // Starting one second in leaves out the onset of the note and keeps i - 1 in range.
        for (size_t i = size_t(rate); i < held.size(); ++i)
        {
            largestStep = std::max(largestStep, std::abs(held[i] - held[i - 1]));
            peak = std::max(peak, std::abs(held[i]));
        }
        // A 440 Hz sine of this peak steps by at most peak * 2 * pi * 440 / rate. The bound is
        // four times that, about 0.23 * peak at 48 kHz, which leaves room for overtones.
        EXPECT_LT(largestStep, peak * 2.0f * float(juce::MathConstants<double>::pi * 4 * 440.0 / rate))
            << rate;
        EXPECT_GT(peak, 0.05f);
        synth.noteOff(69);
        const auto tail = play(synth, int(rate * 0.5));
        EXPECT_EQ(synth.activeVoiceCount(), 0);
        // The half-second tail outlasts the 200 ms release, so the output must be exactly zero by
        // now, not just quiet.
        EXPECT_EQ(std::abs(tail.back()), 0.0f);
    }
}

TEST(Multisampler, VoiceLimitsHold)
{
    const auto manifest = factoryPatch("Velvet Pad");
    Multisampler synth(MultiTarget::Synth);
    synth.prepare(48000, 256);
    synth.loadSamples(manifest);
    for (int n = 0; n < 9; ++n)
        synth.noteOn(48 + n, 100);
    EXPECT_EQ(synth.activeVoiceCount(), 8);

    Multisampler bass(MultiTarget::Bass);
    bass.prepare(48000, 256);
    bass.loadSamples(factoryPatch("Round Bass"));
    bass.noteOn(40, 100);
    bass.noteOn(43, 100);
    EXPECT_EQ(bass.activeVoiceCount(), 1);
}

TEST(Multisampler, RingDropsThe33rdNoteAndLoadingSilences)
{
    Multisampler synth(MultiTarget::Synth);
    synth.prepare(48000, 256);
    synth.loadSamples(factoryPatch("Bright Lead"));
    // n stays below 40, so the notes 40 to 72 all differ. The array below has 64 places, so a
    // count of 32 shows the limit of the ring and not of the array.
    for (int n = 0; n < 33; ++n)
        synth.stageNoteOn(40 + n % 40, 100);
    Multisampler::DrainedNote drained[64];
    EXPECT_EQ(synth.drainPending(drained, 64), 32);
    EXPECT_EQ(synth.activeVoiceCount(), 8);
    synth.loadSamples(factoryPatch("Velvet Pad"));
    play(synth, 256); // the next block takes the new patch up
    EXPECT_EQ(synth.activeVoiceCount(), 0);
}

TEST(Multisampler, PatchesLoadedConcurrentlyWithPlayingAllArriveAndTheLastOneSounds)
{
    // A one-sample patch over the whole keyboard, silent or holding a steady level.
    auto patchOf = [](float level) {
        MultisampleManifest manifest;
        MultiSample sample;
        sample.audio.setSize(2, 4800);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(sample.audio.getWritePointer(c), level, 4800);
        sample.sampleRate = 48000.0;
        sample.rootNote = 60;
        sample.velocity = 100;
        sample.keyLow = 0;
        sample.keyHigh = 127;
        sample.isOneShot = true;
        manifest.samples.push_back(sample);
        manifest.loaded = true;
        return manifest;
    };
    const auto silent = patchOf(0.0f), steady = patchOf(0.5f);
    Multisampler synth(MultiTarget::Synth);
    synth.prepare(48000, 64);
    std::atomic<bool> playing{true};
    std::atomic<float> lastPeak{0.0f};
    // No ASSERT may stand between here and join(): it would leave the test and destroy a joinable
    // std::thread, which terminates the process. The lambda also works on the test's locals by
    // reference.
    std::thread audio([&] {
        float left[64], right[64];
        float* channels[] = {left, right};
        for (int block = 0; playing; ++block)
        {
            std::fill(std::begin(left), std::end(left), 0.0f);
            synth.noteOn(60 + block % 12, 100);
            synth.render(channels, 2, 64);
            // The last frame of the block, not its maximum. The silent patch holds nothing but
            // zeros, so a value above 0.1 speaks for the steady one.
            lastPeak = std::abs(left[63]);
        }
    });
    for (int load = 0; load < 300; ++load)
        synth.loadSamples(silent);
    synth.loadSamples(steady); // the last choice must be taken up while the audio runs on
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (lastPeak < 0.1f && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    playing = false;
    audio.join();
    // Blocks may have run since the wait ended, and each overwrites lastPeak, so the new patch has
    // to keep sounding rather than flash up once.
    EXPECT_GT(lastPeak.load(), 0.1f);
}

TEST(SampleLoopPrep, LoopsNeedRoomAndTailsAreEvened)
{
    juce::AudioBuffer<float> audio(1, 48000 * 3);
    audio.clear();
    juce::int64 start = 0, end = 0;
    // start goes in as 0, so the -1 has to be written by findLoop; it stands for no loop found.
    SampleLoopPrep::findLoop(audio, 48000, start, end, 2.0, 3.0);
    EXPECT_EQ(start, -1);

    juce::AudioBuffer<float> tone(1, 20000);
    for (int i = 0; i < 20000; ++i)
        tone.setSample(0, i, (i < 10000 ? 0.5f : 0.05f) * std::sin(0.05f * float(i)));
    // Head -6 dB, tail 20 dB lower and peaking near -26 dB: raised by the level difference.
    const double gain = SampleLoopPrep::applyTailGain(tone, 48000, 10000, 42.0, -0.3, 720);
    EXPECT_NEAR(gain, 20.0, 0.1);
    // The first call raised the tail in place, so both halves are level now and no gain is left to
    // apply.
    EXPECT_EQ(SampleLoopPrep::applyTailGain(tone, 48000, 10000, 42.0, -0.3, 720), 0.0);
}
