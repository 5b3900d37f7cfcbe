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
// redo over whole kits. Choosing only records the wanted kit; `loadWantedKit` then decodes the pads whose
// sound differs from it, so that any number of changes before a load costs one kit's decoding. A sample
// reaches the audio thread through the sampler's hand-over. Message thread only.
class DrumMachine
{
public:
    using Kit = std::array<int, numDrumPads>;
    static constexpr int historyDepth = 12;

    DrumMachine(const DrumSampleLibrary& library, DrumSampler& sampler);

    // Chooses a kit at random and loads every pad, whatever it held, with empty histories; gives the pads
    // that hold a sound.
    int initialLoad();
    void randomize();
    void applyPreset(const DrumKitPreset& preset);
    void undo();
    bool redo();
    // Wants the kit as it stands; an index beyond a pad's pool leaves that pad's sound as it is.
    void applyAssignments(const Kit& kit);
    // Wants file `index` of the pad's pool, outside the histories; false when there is no such file.
    bool assignPad(int pad, int index);

    // Decodes and hands over each pad whose wanted file is not the one it plays. A file that does not
    // decode empties its pad when it was asked for by index (one pad, or a kit from the histories), and
    // leaves the pad's sound as it was when a random or preset kit chose it; the wanted kit then says so.
    // Gives the pads that hold a sound of the wanted kit.
    int loadWantedKit();

    // The wanted kit: what the pads play once `loadWantedKit` has run.
    const Kit& getAssignments() const noexcept { return assignments; }
    bool canUndo() const noexcept { return undoCount > 0; }
    bool canRedo() const noexcept { return redoCount > 0; }
    // How many sample files were decoded so far.
    int getDecodeCount() const noexcept { return decodes; }

private:
    static constexpr int unknownSound = -2; // the pad's sound is not known to be any file of the pool

    void want(int pad, int index, bool emptyIfUndecodable) noexcept;
    void loadPad(int pad, int index);
    void pushUndo();

    const DrumSampleLibrary& library;
    DrumSampler& sampler;
    Kit assignments;
    Kit sounding; // the file each pad plays, -1 for none
    std::array<bool, numDrumPads> emptyOnFailure;
    std::array<Kit, historyDepth> undoEntries{};
    int undoCount = 0, undoHead = 0;
    std::array<Kit, historyDepth> redoEntries{};
    int redoCount = 0;
    int decodes = 0;
};
} // namespace quelto
