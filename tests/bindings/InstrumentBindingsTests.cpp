#include "BindingsRig.h"

#include "engine/instruments/SoundPackDownloader.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

namespace
{
const juce::File factory(QUELTO_FACTORY_SOUNDS);

// The factory kit and patches where a downloaded pack would put them; before the bindings make the drum
// machine, which loads its first kit from them.
void installFactorySounds()
{
    for (const char* folder : {"drums", "multisamples"})
        factory.getChildFile(folder).copyDirectoryTo(
            quelto::platform::queltoDocumentsFolder().getChildFile(folder));
}
} // namespace

TEST(InstrumentBindings, PadsPresetsAndHistoryReachTheDrumMachine)
{
    installFactorySounds();
    BindingsRig rig;
    auto& state = rig.state;
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_GE(state.drumSlotAssignments[size_t(pad)].load(), 0) << pad;

    rig.server.onDrumTrigger(3, 0.4f); // velocity 1
    EXPECT_GT(state.drumSlotLastTriggerMs[3].load(), 0u);
    uint8_t velocity = 0;
    EXPECT_EQ(rig.engine->getDrumSampler().drainRetroMidiPending(3, velocity), 1);
    EXPECT_EQ(velocity, 1);
    rig.server.onDrumTrigger(16, 1.0f); // ignored

    rig.server.onDrumPreset("acoustic");
    const auto acoustic = state.drumSlotAssignments[0].load();
    rig.server.onDrumPreset("Jazz"); // nothing
    EXPECT_EQ(state.drumSlotAssignments[0].load(), acoustic);
    for (int i = 0; i < 3; ++i)
        rig.server.onDrumRandomize();
    for (int i = 0; i < 5; ++i)
        rig.server.onDrumUndo();
    EXPECT_FALSE(state.drumCanUndo.load());
    EXPECT_TRUE(state.drumCanRedo.load());

    rig.server.onDrumSetSample(2, 9); // the kick pool has nine files: index 9 is beyond it
    rig.server.onDrumSetSample(2, 8);
    EXPECT_EQ(state.drumSlotAssignments[2].load(), 8);
}

// A player tapping through kits, or a client repeating itself, changes the kit faster than a kit decodes:
// only the kit wanted last is decoded, and it is the kit that the last change alone would give.
TEST(InstrumentBindings, ABurstOfKitChangesDecodesOnlyTheKitWantedLast)
{
    installFactorySounds();
    BindingsRig rig;
    auto& machine = *rig.engine->getDrumMachine();
    const auto* last = quelto::findDrumKitPreset("Out There");
    quelto::DrumSampler sampler;
    quelto::DrumMachine alone{rig.engine->getDrumLibrary(), sampler};
    alone.applyPreset(*last);

    const int before = machine.getDecodeCount();
    for (int round = 0; round < 4; ++round)
    {
        rig.server.onDrumPreset("electronic");
        rig.server.onDrumRandomize();
        rig.server.onDrumSetSample(2, 3);
        rig.server.onDrumUndo();
        rig.server.onDrumPreset("acoustic");
    }
    rig.server.onDrumPreset("out there");
    rig.settle();

    const int decoded = machine.getDecodeCount() - before;
    EXPECT_LE(decoded, quelto::numDrumPads);
    EXPECT_EQ(machine.getAssignments(), alone.getAssignments());
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
        EXPECT_EQ(rig.state.drumSlotAssignments[size_t(pad)].load(), alone.getAssignments()[size_t(pad)]);
    EXPECT_EQ(machine.loadWantedKit(), quelto::numDrumPads); // every pad already plays its file
    EXPECT_EQ(machine.getDecodeCount() - before, decoded);
}

TEST(InstrumentBindings, TheSynthAndBassTakeNotesPatchesAndSettings)
{
    installFactorySounds();
    BindingsRig rig;
    auto& state = rig.state;
    rig.server.onMultiNoteOn("Synth", 60, 100); // the target's case matters
    rig.server.onMultiNoteOn("bass", 60, 100);
    EXPECT_GT(state.multiNoteStamps[1][8].load(), 0u);
    EXPECT_EQ(state.multiNoteStamps[0][8].load(), 0u);

    rig.server.onMultiSetFilter("synth", 3, 3.0f);
    EXPECT_EQ(state.multiFilterPoles[0].load(), 4);
    rig.server.onMultiSetFilter("synth", 3, 2.0f);
    EXPECT_EQ(state.multiFilterPoles[0].load(), 2);
    rig.server.onMultiSetFilter("synth", 0, 5.0f);
    EXPECT_FLOAT_EQ(state.multiFilterCutoffHz[0].load(), 20.0f);
    rig.server.onMultiSetEnv("bass", 4, 1.5f);
    EXPECT_FLOAT_EQ(state.multiFiltSustain[1].load(), 1.0f);
    EXPECT_FLOAT_EQ(rig.engine->getMultisampler(1)->filtSustain.load(), 1.0f);

    rig.server.onMultiLoad("synth", "No Such Patch");
    rig.settle();
    EXPECT_NE(state.getMultiPatchName(0), "No Such Patch");
    // Requests that come faster than patches load: the newest is the one that sounds.
    for (const auto* patch : {"Glass Keys", "Velvet Pad", "Bright Lead"})
        rig.server.onMultiLoad("synth", patch);
    ASSERT_TRUE(
        quelto::test::pumpMessagesUntil([&] { return state.getMultiPatchName(0) == "Bright Lead"; }, 20000));
    rig.settle();
    EXPECT_EQ(state.getMultiPatchName(0), "Bright Lead");
    EXPECT_TRUE(state.multiLoaded[0].load());
    EXPECT_EQ(state.multiPatchId[0].load(), 0);
    EXPECT_EQ(state.getMultiPatchName(0), "Bright Lead");

    rig.server.onArpSet(0, 1.0f);
    rig.server.onArpSet(2, 4.9f);
    EXPECT_TRUE(state.arpEnabled.load());
    EXPECT_EQ(state.arpRate.load(), 4);
}

TEST(InstrumentBindings, AFailedDownloadSaysWhy)
{
    BindingsRig rig;
    rig.server.onDownloadSoundPack();
    EXPECT_TRUE(quelto::test::pumpMessagesUntil(
        [&] { return rig.state.soundPackStatus.load() == int(quelto::SoundPackDownloader::Status::Error); },
        30000));
    EXPECT_TRUE(rig.state.getSoundPackError().isNotEmpty());
}
