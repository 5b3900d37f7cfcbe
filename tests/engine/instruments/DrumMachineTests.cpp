/*
 * Loads drum kits from the factory sounds and checks which file ends up on which pad, through
 * presets, undo and redo, and a file that fails to decode. A kit is one index per pad into that
 * pad's list of files, with -1 for none. Choosing and loading are separate steps: the tests change
 * the assignments first, and the sampler's slots follow when loadWantedKit runs and returns how
 * many sounds it loaded.
 */
#include "engine/instruments/DrumMachine.h"

#include <gtest/gtest.h>

#include <set>

using namespace quelto;

namespace
{
struct FactoryKit
{
    // The machine is built from references to the library and the sampler, so both are declared,
    // and thus constructed, before it.
    DrumSampleLibrary library;
    DrumSampler sampler;
    DrumMachine machine{library, sampler};
    FactoryKit() { library.setRootForTests(juce::File(QUELTO_FACTORY_SOUNDS).getChildFile("drums")); }

    // Turns the pad's index into a file name, with an empty string for a pad that holds nothing.
    // The index must lie inside the pool, so this is no use after assigning one like 999.
    juce::String fileOn(int pad) const
    {
        const int index = machine.getAssignments()[size_t(pad)];
        return index < 0 ? juce::String() : library.filesForSlot(pad)[size_t(index)].getFileName();
    }
};
} // namespace

TEST(DrumMachine, EveryPadOfEveryPresetFindsItsOwnFactorySound)
{
    FactoryKit kit;
    EXPECT_EQ(kit.machine.initialLoad(), 16);
    std::set<juce::String> heard;
    for (const char* name : {"Electronic", "ACOUSTIC", "out there"})
    {
        const auto* preset = findDrumKitPreset(name);
        ASSERT_NE(preset, nullptr) << name;
        kit.machine.applyPreset(*preset);
        EXPECT_EQ(kit.machine.loadWantedKit(), 16) << name;
        for (int pad = 0; pad < numDrumPads; ++pad)
        {
            EXPECT_TRUE(kit.sampler.isSlotReady(pad));
            heard.insert(juce::String(preset->name) + "/" + juce::String(pad) + ":" + kit.fileOn(pad));
        }
        // Two pads without a sound would share the empty name, so they too would bring the count
        // below 16.
        std::set<juce::String> files;
        for (int pad = 0; pad < numDrumPads; ++pad)
            files.insert(kit.fileOn(pad));
        EXPECT_EQ(files.size(), 16u) << name; // no two pads of a kit share a sound
    }
    // Three kits of 16 pads must name 48 different files, so kits share no sound either. The part
    // up to the colon is cut off because it keeps entries apart even when their file is the same.
    std::set<juce::String> distinctFiles;
    for (const auto& entry : heard)
        distinctFiles.insert(entry.fromFirstOccurrenceOf(":", false, false));
    EXPECT_EQ(distinctFiles.size(), 48u);
    EXPECT_EQ(findDrumKitPreset("Electronic "), nullptr);
}

TEST(DrumMachine, TwelveStepsOfUndoAndARedoStack)
{
    FactoryKit kit;
    kit.machine.initialLoad();
    std::vector<DrumMachine::Kit> kits{kit.machine.getAssignments()};
    for (int i = 0; i < 13; ++i)
    {
        kit.machine.randomize();
        kits.push_back(kit.machine.getAssignments());
    }
    // kits[0] is the loaded kit and kits[13] the last random one, so the first undo returns to
    // kits[12] and the twelfth to kits[1].
    for (int i = 0; i < 12; ++i)
    {
        kit.machine.undo();
        EXPECT_EQ(kit.machine.getAssignments(), kits[size_t(12 - i)]);
    }
    EXPECT_FALSE(kit.machine.canUndo());
    kit.machine.undo(); // the kit before the thirteen is gone
    EXPECT_EQ(kit.machine.getAssignments(), kits[1]);

    EXPECT_TRUE(kit.machine.redo());
    EXPECT_EQ(kit.machine.getAssignments(), kits[2]);
    kit.machine.randomize();
    EXPECT_FALSE(kit.machine.redo());

    // -1 empties the slot, while 999 is stored as given, neither clamped nor turned into -1.
    DrumMachine::Kit silent = kit.machine.getAssignments();
    silent[5] = -1;
    silent[6] = 999;
    kit.machine.applyAssignments(silent);
    kit.machine.loadWantedKit();
    EXPECT_FALSE(kit.sampler.isSlotReady(5));
    EXPECT_TRUE(kit.sampler.isSlotReady(6)); // beyond the pool: the sound stays
    EXPECT_EQ(kit.machine.getAssignments()[6], 999);
}

TEST(DrumMachine, ASingleSampleThatDoesNotDecodeSilencesItsPad)
{
    // A snare folder with the factory's first snare and, sorted after it, a file that is no audio at all.
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("single-sample");
    const auto snares = root.getChildFile("02_SD_Snare");
    ASSERT_TRUE(snares.createDirectory());
    ASSERT_TRUE(juce::File(QUELTO_FACTORY_SOUNDS)
                    .getChildFile("drums/02_SD_Snare/Bluff Snare.wav")
                    .copyFileTo(snares.getChildFile("A Snare.wav")));
    ASSERT_TRUE(snares.getChildFile("B Snare.wav").replaceWithText("not audio"));
    DrumSampleLibrary library;
    library.setRootForTests(root);
    DrumSampler sampler;
    DrumMachine machine{library, sampler};

    EXPECT_TRUE(machine.assignPad(5, 0));
    EXPECT_EQ(machine.loadWantedKit(), 1);
    EXPECT_TRUE(sampler.isSlotReady(5));
    // Index 1 is in the pool, so the assignment is accepted. Decoding fails later, in the load,
    // which sets the pad to -1 and empties its slot.
    EXPECT_TRUE(machine.assignPad(5, 1));
    EXPECT_EQ(machine.loadWantedKit(), 0);
    EXPECT_EQ(machine.getAssignments()[5], -1);
    EXPECT_FALSE(sampler.isSlotReady(5)) << "the pad says it holds nothing, yet it plays the snare";
    EXPECT_FALSE(machine.assignPad(5, 2)); // beyond the pool: nothing changes
    machine.loadWantedKit();
    EXPECT_EQ(machine.getAssignments()[5], -1);
    root.deleteRecursively();
}
