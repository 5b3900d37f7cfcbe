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
}

bool DrumMachine::loadPoolFile(int pad, int index)
{
    const auto& pool = library.filesForSlot(pad);
    if (index < 0 || index >= int(pool.size()))
        return false;
    const auto data = library.loadSample(pad, pool[size_t(index)]);
    if (!data.valid)
        return false;
    sampler.loadSampleIntoSlot(pad, data);
    return true;
}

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
    int loaded = 0;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const int index = library.randomPoolIndex(pad);
        if (loadPoolFile(pad, index))
        {
            assignments[size_t(pad)] = index;
            ++loaded;
        }
    }
    undoCount = undoHead = redoCount = 0;
    return loaded;
}

int DrumMachine::randomize()
{
    pushUndo();
    redoCount = 0;
    int loaded = 0;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const int index = library.randomPoolIndex(pad);
        if (index < 0)
            assignments[size_t(pad)] = -1;
        else if (loadPoolFile(pad, index))
        {
            assignments[size_t(pad)] = index;
            ++loaded;
        }
    }
    return loaded;
}

int DrumMachine::applyPreset(const DrumKitPreset& preset)
{
    pushUndo();
    redoCount = 0;
    int loaded = 0;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const auto& pool = library.filesForSlot(pad);
        if (pool.empty())
            continue;
        std::vector<const char*> fragments(preset.primaryFragments[size_t(pad)].begin(),
                                           preset.primaryFragments[size_t(pad)].end());
        fragments.insert(fragments.end(), preset.fallbackFragments[size_t(pad)].begin(),
                         preset.fallbackFragments[size_t(pad)].end());
        for (const char* fragment : fragments)
        {
            if (fragment == nullptr || *fragment == '\0')
                continue;
            const auto match = std::find_if(pool.begin(), pool.end(), [&](const juce::File& file) {
                return file.getFileName().containsIgnoreCase(fragment);
            });
            if (match == pool.end())
                continue;
            const int index = int(match - pool.begin());
            if (loadPoolFile(pad, index))
            {
                assignments[size_t(pad)] = index;
                ++loaded;
            }
            break;
        }
    }
    return loaded;
}

void DrumMachine::undo()
{
    if (undoCount == 0)
        return;
    redoEntries[size_t(redoCount++)] = assignments;
    --undoCount;
    applyAssignments(undoEntries[size_t((undoHead + undoCount) % historyDepth)]);
}

bool DrumMachine::redo()
{
    if (redoCount == 0)
        return false;
    pushUndo();
    --redoCount;
    applyAssignments(redoEntries[size_t(redoCount)]);
    return true;
}

void DrumMachine::applyAssignments(const Kit& kit)
{
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const int index = kit[size_t(pad)];
        assignments[size_t(pad)] = index;
        const int poolSize = int(library.filesForSlot(pad).size());
        if (index < 0)
            sampler.loadSampleIntoSlot(pad, DrumSampleData{});
        else if (index < poolSize)
            sampler.loadSampleIntoSlot(pad,
                                       library.loadSample(pad, library.filesForSlot(pad)[size_t(index)]));
    }
}

bool DrumMachine::assignPad(int pad, int index)
{
    if (!isDrumPad(pad))
        return false;
    const auto& pool = library.filesForSlot(pad);
    if (index < 0 || index >= int(pool.size()))
        return false;
    // A file that does not decode empties the pad, so that what is published is what sounds.
    const auto data = library.loadSample(pad, pool[size_t(index)]);
    sampler.loadSampleIntoSlot(pad, data);
    assignments[size_t(pad)] = data.valid ? index : -1;
    return data.valid;
}
} // namespace quelto
