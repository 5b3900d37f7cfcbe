/*
 * Keeps a wanted kit, one pool index per pad, apart from the kit that sounds, and brings the
 * second in line with the first on request. Random kits, presets, single pads and the histories
 * all go through want, which touches no audio; loadWantedKit compares the two kits and hands the
 * pads that differ to loadPad. That writes the outcome back into the wanted kit, so a failed
 * decode shows there. Changes stay unheard until loadWantedKit is called, which initialLoad does
 * itself.
 */
#include "engine/instruments/DrumMachine.h"

#include <juce_core/juce_core.h>

namespace quelto
{
namespace drumPresetDetail
{
// Only the first primary and the first fallback fragment of each pad are used.
constexpr DrumKitPreset kDrumKitPresets[] = {
    {"Electronic",
     {{{"Sub Pulse", "", ""},
       {"808X", "", ""},
       {"909X", "", ""},
       {"Broken Beat", "", ""},
       {"Glitch Crunch", "", ""},
       {"Computer", "", ""},
       {"808X", "", ""},
       {"LM1", "", ""},
       {"80sElectro", "", ""},
       {"DrumTraks", "", ""},
       {"Udu Dub", "", ""},
       {"80sElectro", "", ""},
       {"Bounce", "", ""},
       {"Electro Velvet", "", ""},
       {"Computer", "", ""},
       {"LinnDrum", "", ""}}},
     {{{"808X", ""},
       {"808", ""},
       {"Dubstep", ""},
       {"Echo Basin", ""},
       {"MuteHit", ""},
       {"80sElectro", ""},
       {"909X", ""},
       {"Mist Cloud", ""},
       {"909", ""},
       {"Disco", ""},
       {"Udu Indian", ""},
       {"909X", ""},
       {"Bend", ""},
       {"HipHop", ""},
       {"DMX", ""},
       {"Dubstep", ""}}}},
    {"Acoustic",
     {{{"Timberland Nest", "", ""},
       {"Loam Chamber", "", ""},
       {"Funk 1", "", ""},
       {"Astral Nest", "", ""},
       {"Rimshot RnB", "", ""},
       {"Loam Soil", "", ""},
       {"Sandstone", "", ""},
       {"Alpine Element", "", ""},
       {"Peak Ghyll", "", ""},
       {"Petal Haven", "", ""},
       {"Tabla Ravine", "", ""},
       {"Granite Cove", "", ""},
       {"Drip Rune", "", ""},
       {"Boreal Equinox", "", ""},
       {"Ivory Brook", "", ""},
       {"StudioSession", "", ""}}},
     {{{"Peat Soil", ""},
       {"Silt Ocean", ""},
       {"Umbra Mound", ""},
       {"Delta Tunnel", ""},
       {"Rim Loam", ""},
       {"Meadow Cove", ""},
       {"Topaz Grove", ""},
       {"Savanna Sea", ""},
       {"Rime Clay", ""},
       {"Dawn Vault", ""},
       {"Conga Badland", ""},
       {"Emerald Light", ""},
       {"SFX Amber", ""},
       {"Celeste", ""},
       {"Moraine Tarn", ""},
       {"Organic Minimal", ""}}}},
    {"Out There",
     {{{"Abyssal", "", ""},
       {"Anvil", "", ""},
       {"Agate", "", ""},
       {"Quasar Rampart", "", ""},
       {"Bongo", "", ""},
       {"Bluff", "", ""},
       {"Basalt", "", ""},
       {"Lunar Cinder", "", ""},
       {"Badland", "", ""},
       {"Malachite", "", ""},
       {"Djembe", "", ""},
       {"Amethyst", "", ""},
       {"Blum", "", ""},
       {"Arctic Mountain", "", ""},
       {"Marsh", "", ""},
       {"AR70sOpen", "", ""}}},
     {{{"Chasm", ""},
       {"Cinder", ""},
       {"Dust", ""},
       {"Hydra Ocean", ""},
       {"MuteHit", ""},
       {"Dune", ""},
       {"Bramble", ""},
       {"Gale Plume", ""},
       {"Needle", ""},
       {"Kettle", ""},
       {"Udu", ""},
       {"Furrow", ""},
       {"Valley", ""},
       {"Frost", ""},
       {"Dome", ""},
       {"Strand", ""}}}},
};
} // namespace drumPresetDetail

// The pointer leads into the constant table, so it stays valid for the whole run.
const DrumKitPreset* findDrumKitPreset(std::string_view name)
{
    for (const auto& preset : drumPresetDetail::kDrumKitPresets)
        if (juce::String(preset.name).equalsIgnoreCase(juce::String(name.data(), name.size())))
            return &preset;
    return nullptr;
}

DrumMachine::DrumMachine(const DrumSampleLibrary& drumLibrary, DrumSampler& drumSampler)
    : library(drumLibrary), sampler(drumSampler)
{
    assignments.fill(-1);
    sounding.fill(unknownSound);
    emptyOnFailure.fill(false);
}

// The flag is stored beside the index because the decode comes later, when loadPad can no longer
// tell who chose the file.
void DrumMachine::want(int pad, int index, bool emptyIfUndecodable) noexcept
{
    assignments[size_t(pad)] = index;
    emptyOnFailure[size_t(pad)] = emptyIfUndecodable;
}

// The undo history is a ring with its oldest kit at undoHead. Once twelve are held, the write
// lands on the oldest: with head 0 and count 12 the slot is 12 % 12 = 0, and the head moves on to
// 1.
void DrumMachine::pushUndo()
{
    undoEntries[size_t((undoHead + undoCount) % historyDepth)] = assignments;
    if (undoCount == historyDepth)
        undoHead = (undoHead + 1) % historyDepth;
    else
        ++undoCount;
}

int DrumMachine::initialLoad()
{
    // The library may have changed underneath (a downloaded pack), so no pad's sound is taken as known.
    sounding.fill(unknownSound);
    // A pad with an empty pool gets no new choice. On the first load that leaves it at -1, which
    // loadWantedKit turns into an empty pad.
    for (int pad = 0; pad < numDrumPads; ++pad)
        if (const int index = library.randomPoolIndex(pad); index >= 0)
            want(pad, index, false);
    undoCount = undoHead = redoCount = 0;
    return loadWantedKit();
}

void DrumMachine::randomize()
{
    pushUndo();
    redoCount = 0;
    for (int pad = 0; pad < numDrumPads; ++pad)
        want(pad, library.randomPoolIndex(pad), false);
}

void DrumMachine::applyPreset(const DrumKitPreset& preset)
{
    pushUndo();
    redoCount = 0;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const auto& pool = library.filesForSlot(pad);
        std::vector<const char*> fragments(preset.primaryFragments[size_t(pad)].begin(),
                                           preset.primaryFragments[size_t(pad)].end());
        fragments.insert(fragments.end(), preset.fallbackFragments[size_t(pad)].begin(),
                         preset.fallbackFragments[size_t(pad)].end());
        // Fragments are tried in order, primary before fallback, and the first one found in a file
        // name decides. The pool is sorted by name, so a preset picks the same files as long as
        // the pool does not change. A pad without a match keeps the file already wanted for it.
        for (const char* fragment : fragments)
        {
            if (fragment == nullptr || *fragment == '\0')
                continue;
            const auto match = std::find_if(pool.begin(), pool.end(), [&](const juce::File& file) {
                return file.getFileName().containsIgnoreCase(fragment);
            });
            if (match == pool.end())
                continue;
            want(pad, int(match - pool.begin()), false);
            break;
        }
    }
}

void DrumMachine::undo()
{
    if (undoCount == 0)
        return;
    // This cannot run past the twelve redo slots: an undo moves one kit from one history to the
    // other, a redo moves one back, and a new random or preset kit clears the redo side, so the
    // two counts together never exceed twelve.
    redoEntries[size_t(redoCount++)] = assignments;
    --undoCount;
    applyAssignments(undoEntries[size_t((undoHead + undoCount) % historyDepth)]);
}

bool DrumMachine::redo()
{
    if (redoCount == 0)
        return false;
    // The current kit has to be saved before it is replaced. Unlike a new choice, this leaves the
    // remaining redo entries in place, so several redos can follow each other.
    pushUndo();
    --redoCount;
    applyAssignments(redoEntries[size_t(redoCount)]);
    return true;
}

void DrumMachine::applyAssignments(const Kit& kit)
{
    for (int pad = 0; pad < numDrumPads; ++pad)
        want(pad, kit[size_t(pad)], true);
}

bool DrumMachine::assignPad(int pad, int index)
{
    if (!isDrumPad(pad) || index < 0 || index >= int(library.filesForSlot(pad).size()))
        return false;
    want(pad, index, true);
    return true;
}

int DrumMachine::loadWantedKit()
{
    int held = 0;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const int index = assignments[size_t(pad)];
        const auto& pool = library.filesForSlot(pad);
        if (index >= int(pool.size()))
            continue; // a kit from before the pool shrank: the pad keeps its sound
        // An index of -1 passes the check above, being below any pool size, and reaches loadPad,
        // which empties the pad unless it is known to be empty already.
        if (index != sounding[size_t(pad)])
            loadPad(pad, index);
        held += index >= 0 && sounding[size_t(pad)] == index ? 1 : 0;
    }
    return held;
}

// Suppose a pad plays file 4 and file 7 does not decode. If a random kit chose 7, the pad goes on
// playing 4 and the wanted index returns to 4, so the next load has nothing to do for it. If
// assignPad chose it, the pad is emptied and both indices become -1. The index must lie below the
// pool's size, which loadWantedKit has checked.
void DrumMachine::loadPad(int pad, int index)
{
    if (index < 0)
    {
        sampler.loadSampleIntoSlot(pad, DrumSampleData{});
        sounding[size_t(pad)] = -1;
        return;
    }
    // Counted before the result is known, so failed decodes are included.
    ++decodes;
    const auto data = library.loadSample(pad, library.filesForSlot(pad)[size_t(index)]);
    if (data.valid || emptyOnFailure[size_t(pad)])
    {
        // A file that does not decode empties the pad, so that what is published is what sounds.
        sampler.loadSampleIntoSlot(pad, data);
        sounding[size_t(pad)] = data.valid ? index : -1;
    }
    // Else the pad keeps the sound it had, and says so.
    assignments[size_t(pad)] = sounding[size_t(pad)] == unknownSound ? -1 : sounding[size_t(pad)];
}
} // namespace quelto
