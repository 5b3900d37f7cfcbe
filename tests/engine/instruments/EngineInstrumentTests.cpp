#include "engine/EngineRig.h"

#include "platform/Folders.h"

#include "support/Pitch.h"

#include <gtest/gtest.h>

using namespace quelto;

namespace
{
const juce::File factory(QUELTO_FACTORY_SOUNDS);

// An engine with player 1 active, the factory kit on the pads and the factory patches in the documents
// folder, where a downloaded pack would put them.
struct InstrumentRig : test::EngineRig
{
    InstrumentRig()
    {
        factory.getChildFile("multisamples")
            .copyDirectoryTo(platform::queltoDocumentsFolder().getChildFile("multisamples"));
        prepare(48000.0, 480);
        state.playerInputCodes[0][0] = -1;
        activatePlayer(0);
        engine->getDrumLibrary().setRootForTests(factory.getChildFile("drums"));
        engine->getDrumMachine() =
            std::make_unique<DrumMachine>(engine->getDrumLibrary(), engine->getDrumSampler());
        engine->getDrumMachine()->initialLoad();
        engine->ensureMultisamplers();
    }

    // Plays `total` samples in blocks of 480, with the note steps around each block as the processor
    // runs them.
    juce::AudioBuffer<float> play(int total)
    {
        juce::AudioBuffer<float> out(2, total);
        juce::AudioBuffer<float> io(2, 480);
        for (int done = 0; done < total; done += 480)
        {
            io.clear();
            engine->handleNotes({}, 480);
            engine->process(juce::AudioSourceChannelInfo(&io, 0, 480), {});
            engine->endNotes(480);
            out.copyFrom(0, done, io, 0, 0, 480);
            out.copyFrom(1, done, io, 1, 0, 480);
        }
        position += total;
        return out;
    }

    int64_t start = 0;
};

} // namespace

TEST(EngineInstruments, EveryPadSoundsAndIsRecordedForCapture)
{
    InstrumentRig rig;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        ASSERT_TRUE(rig.engine->getDrumSampler().trigger(pad, 127)) << pad;
        rig.start = rig.position;
        const auto out = rig.play(4800);
        EXPECT_GT(out.getMagnitude(0, 0, 4800), 0.01f) << "pad " << pad;
        rig.engine->getDrumSampler().killAll();
    }
    // The kick pads land on the kick bus's history, the others on the main bus's.
    juce::AudioBuffer<float> kickHistory;
    rig.engine->getDrumKickRetro().getAudioRegion(kickHistory, 48000 * 2, 0);
    EXPECT_GT(kickHistory.getMagnitude(0, kickHistory.getNumSamples()), 0.01f);
}

TEST(EngineInstruments, BrowserNotesPlayTheSynthInTune)
{
    InstrumentRig rig;
    auto* synth = rig.engine->getMultisampler(0);
    ASSERT_NE(synth, nullptr);
    EXPECT_TRUE(rig.state.multiLoaded[0].load());
    EXPECT_TRUE(rig.state.getMultiPatchName(0).isNotEmpty());
    synth->stageNoteOn(69, 110);
    rig.engine->handleNotes({}, 480);
    rig.start = rig.position;
    const auto out = rig.play(48000);
    EXPECT_EQ(heldTargetOf(rig.state, 69), int(MidiTarget::Synth));
    EXPECT_NEAR(
        1200.0 * std::log2(quelto::test::pitchOf(out.getReadPointer(0, 24000), 24000, 48000.0, 60.0) / 440.0),
        0.0, 5.0);
}

TEST(EngineInstruments, HeldDrumPadsArpeggiateOnTheBeat)
{
    InstrumentRig rig;
    rig.state.isPlaying = true;
    rig.state.arpEnabled = true;
    rig.state.arpRate = arp::Quarter; // a step a beat: every 24000 samples at 120 BPM
    rig.engine->getDrumSampler().stageArpHold(5, 100);
    rig.engine->handleNotes({}, 480);
    rig.start = rig.position;
    rig.play(48000 * 2);
    RetroMidiEvent events[16];
    const int count = rig.engine->getRetroMidi().getEvents(
        events, 16, rig.engine->getRetroMidi().getCurrentPos() + 1, 48000 * 3);
    ASSERT_GE(count, 3);
    for (int i = 1; i < count; ++i)
        EXPECT_NEAR(double(events[i].samplePos - events[i - 1].samplePos), 24000.0, 480.0);
}

TEST(EngineInstruments, EachInstrumentTakesTheFirstOfItsPatchesThatLoads)
{
    const auto bank = platform::queltoDocumentsFolder().getChildFile("multisamples");
    factory.getChildFile("multisamples").copyDirectoryTo(bank);
    for (const char* lost : {"Velvet Pad", "Round Bass"}) // the first patch of each instrument
        ASSERT_TRUE(bank.getChildFile(lost).getChildFile("resampler_manifest.json").deleteFile());
    // The instruments are made once, at start-up, or by the first reload that finds them missing.
    for (const bool byReload : {false, true})
    {
        SCOPED_TRACE(byReload ? "made by a reload" : "made at start-up");
        test::EngineRig rig;
        rig.prepare(48000.0, 480);
        if (byReload)
            rig.engine->reloadMultisamplers();
        else
            rig.engine->ensureMultisamplers();
        ASSERT_NE(rig.engine->getMultisampler(0), nullptr);
        ASSERT_NE(rig.engine->getMultisampler(1), nullptr);
        EXPECT_EQ(rig.state.getMultiPatchName(0), "Glass Keys");
        EXPECT_EQ(rig.state.getMultiPatchName(1), "Grit Bass");
        EXPECT_TRUE(rig.state.multiLoaded[0].load());
        EXPECT_TRUE(rig.state.multiLoaded[1].load());
    }
}
