#pragma once

#include "engine/instruments/DrumSampler.h"

#include <array>
#include <string_view>

namespace quelto
{
struct DrumKitPreset
{
    const char* name;
    std::array<std::array<const char*, 3>, numDrumPads> primaryFragments;
    std::array<std::array<const char*, 2>, numDrumPads> fallbackFragments;
};

// The preset whose name matches ignoring ASCII case, or null.
const DrumKitPreset* findDrumKitPreset(std::string_view name);

// Chooses the sample on each pad: at random, from a kit preset or pad by pad, with twelve steps of undo and
// redo over whole kits. Message thread only.
class DrumMachine
{
public:
    using Kit = std::array<int, numDrumPads>;
    static constexpr int historyDepth = 12;

    DrumMachine(const DrumSampleLibrary& library, DrumSampler& sampler);

    int initialLoad();
    int randomize();
    int applyPreset(const DrumKitPreset& preset);
    void undo();
    bool redo();
    void applyAssignments(const Kit& kit);

    // Loads file `index` of the pad's pool and records it, outside the histories; -1 when it does not decode.
    bool assignPad(int pad, int index);

    const Kit& getAssignments() const noexcept { return assignments; }
    bool canUndo() const noexcept { return undoCount > 0; }
    bool canRedo() const noexcept { return redoCount > 0; }

private:
    bool loadPoolFile(int pad, int index);
    void pushUndo();

    const DrumSampleLibrary& library;
    DrumSampler& sampler;
    Kit assignments;
    std::array<Kit, historyDepth> undoEntries{};
    int undoCount = 0, undoHead = 0;
    std::array<Kit, historyDepth> redoEntries{};
    int redoCount = 0;
};
} // namespace quelto
