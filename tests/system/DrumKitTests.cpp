// The drum machine through the built plug-in, in an empty home folder: the factory kit on all sixteen pads,
// the three kit presets, random kits with their undo and redo, and drums captured as layers of their own.
#include "InstrumentRig.h"

#include "engine/instruments/DrumSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

using namespace quelto::test;

namespace
{
constexpr int drumChannel = 1;
constexpr double hitSeconds = 0.3;

// What each pad plays now: its first 0.3 s after a full-velocity hit on the drum channel.
std::array<std::vector<float>, quelto::numDrumPads> recordKit(InstrumentRig& rig)
{
    std::array<std::vector<float>, quelto::numDrumPads> kit;
    rig.ringOut();
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
    {
        kit[size_t(pad)] = rig.hit(drumChannel, quelto::firstDrumNote + pad, hitSeconds);
        rig.ringOut();
    }
    return kit;
}

// How alike two recordings are in shape, whatever their level: 1 for the same sound.
double likeness(const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The largest likeness between two different pads of a kit, and which pads those are.
double closestPair(const std::array<std::vector<float>, quelto::numDrumPads>& kit, int& first, int& second)
{
    double closest = -1.0;
    for (int a = 0; a < quelto::numDrumPads; ++a)
        for (int b = a + 1; b < quelto::numDrumPads; ++b)
            if (const double l = likeness(kit[size_t(a)], kit[size_t(b)]); l > closest)
                closest = l, first = a, second = b;
    return closest;
}

std::vector<int> assignments(InstrumentRig& rig)
{
    return intsOf(rig.state()["drums"]["slotAssignments"]);
}

// The file behind a pad's pool index, from the bundle's own drum folders: a pool is its folder's files
// that pass the pad's name filter, sorted by name.
juce::String fileOnPad(int pad, int index)
{
    const auto& slot = quelto::drumSlotTable[size_t(pad)];
    const auto folder = juce::File(OfflineHost::builtPluginPath())
                            .getChildFile("Contents/Resources/drums")
                            .getChildFile(slot.folder);
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.wav"))
        if (slot.nameFilter == nullptr || file.getFileName().containsIgnoreCase(slot.nameFilter))
            names.add(file.getFileName());
    names.sort(false);
    return index >= 0 && index < names.size() ? names[index] : juce::String();
}

// Each preset's sound for every pad, by a fragment of its file name.
struct PresetCase
{
    const char* requested; // as a client may spell it
    std::array<const char*, quelto::numDrumPads> fragments;
};
const PresetCase presetCases[] = {
    {"Electronic",
     {"Sub Pulse", "808X", "909X", "Broken Beat", "Glitch Crunch", "Computer", "808X", "Mist Cloud",
      "80sElectro", "Disco", "Udu Dub", "80sElectro", "Bounce", "Electro Velvet", "Computer", "Dubstep"}},
    {"acoustic",
     {"Timberland Nest", "Loam Chamber", "Funk 1", "Astral Nest", "Rimshot RnB", "Loam Soil", "Sandstone",
      "Alpine Element", "Peak Ghyll", "Petal Haven", "Tabla Ravine", "Granite Cove", "Drip Rune",
      "Boreal Equinox", "Ivory Brook", "StudioSession"}},
    {"OUT THERE",
     {"Abyssal", "Anvil", "Agate", "Quasar Rampart", "Bongo", "Bluff", "Basalt", "Lunar Cinder", "Badland",
      "Malachite", "Djembe", "Amethyst", "Blum", "Arctic Mountain", "Marsh", "Strand"}},
};
} // namespace

TEST(DrumKit, EveryPresetPutsSixteenDifferentSoundsOnThePads)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");

    for (const auto& preset : presetCases)
    {
        rig.command(R"({"type":"DRUM_PRESET","name":")" + std::string(preset.requested) + "\"}");
        const auto kit = assignments(rig);
        ASSERT_EQ(kit.size(), 16u);
        for (int pad = 0; pad < quelto::numDrumPads; ++pad)
            EXPECT_TRUE(fileOnPad(pad, kit[size_t(pad)]).contains(preset.fragments[size_t(pad)]))
                << preset.requested << " pad " << pad << " plays " << fileOnPad(pad, kit[size_t(pad)]);

        const auto sounds = recordKit(rig);
        for (int pad = 0; pad < quelto::numDrumPads; ++pad)
            EXPECT_GT(peakOf(sounds[size_t(pad)]), 0.1f) << preset.requested << " pad " << pad;
        int a = 0, b = 0;
        const double closest = closestPair(sounds, a, b);
        RecordProperty(std::string("closestPair ") + preset.requested, std::to_string(closest));
        std::cout << preset.requested << ": closest pads " << a << " and " << b << ", likeness " << closest
                  << std::endl;
        EXPECT_LT(closest, 0.9) << preset.requested << ": pads " << a << " and " << b << " sound alike";
    }

    // A name that is not quite a preset's changes nothing.
    const auto before = assignments(rig);
    rig.command(R"({"type":"DRUM_PRESET","name":"Electronic "})");
    EXPECT_EQ(assignments(rig), before);
}

// The factory samples are made at 44.1 kHz. On a device at another rate every pad keeps its length, and so
// its pitch: how long each hit of the preset sounds, to where its level in 5 ms windows falls 40 dB below
// its loudest window.
TEST(DrumKit, EveryPadLastsAsLongAtEitherDeviceRate)
{
    std::map<double, std::array<double, quelto::numDrumPads>> lengths;
    for (const double rate : {44100.0, 48000.0})
    {
        InstrumentRig rig(rate);
        ASSERT_TRUE(rig.ready()) << rig.problem();
        rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
        rig.command(R"({"type":"DRUM_PRESET","name":"Electronic"})");
        for (int pad = 0; pad < quelto::numDrumPads; ++pad)
        {
            rig.ringOut();
            const auto out = rig.hit(drumChannel, quelto::firstDrumNote + pad, 3.0);
            const auto window = size_t(rig.at(0.005));
            std::vector<double> levels;
            for (size_t i = 0; i + window <= out.size(); i += window)
                levels.push_back(rmsOf(out, i, i + window));
            const double loudest = *std::max_element(levels.begin(), levels.end());
            size_t last = 0;
            for (size_t w = 0; w < levels.size(); ++w)
                if (levels[w] > 0.01 * loudest)
                    last = w;
            lengths[rate][size_t(pad)] = double((last + 1) * window) / rate;
        }
    }
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
    {
        const double at44 = lengths[44100.0][size_t(pad)], at48 = lengths[48000.0][size_t(pad)];
        std::cout << "pad " << pad << ": " << at44 * 1000.0 << " ms at 44.1 kHz, " << at48 * 1000.0
                  << " ms at 48 kHz" << std::endl;
        EXPECT_NEAR(at48, at44, 0.005 * at44 + 0.005) << "pad " << pad; // a window either way
    }
}

TEST(DrumKit, RandomKitsUndoAndRedoBringBackTheSoundsTheyHad)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    const auto firstKit = assignments(rig);
    const auto firstSounds = recordKit(rig);
    for (const auto& sound : firstSounds)
        EXPECT_GT(peakOf(sound), 0.1f);

    rig.command(R"({"type":"DRUM_RANDOMIZE"})");
    auto published = rig.state()["drums"];
    const auto secondKit = intsOf(published["slotAssignments"]);
    EXPECT_NE(secondKit, firstKit);
    EXPECT_TRUE(bool(published["canUndo"]));
    EXPECT_FALSE(bool(published["canRedo"]));
    const auto secondSounds = recordKit(rig);
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
    {
        const double l = likeness(firstSounds[size_t(pad)], secondSounds[size_t(pad)]);
        if (secondKit[size_t(pad)] == firstKit[size_t(pad)])
            EXPECT_GT(l, 0.999) << "pad " << pad << " kept its sample";
        else
            EXPECT_LT(l, 0.99) << "pad " << pad << " got another sample";
    }

    rig.command(R"({"type":"DRUM_UNDO"})");
    published = rig.state()["drums"];
    EXPECT_EQ(intsOf(published["slotAssignments"]), firstKit);
    EXPECT_FALSE(bool(published["canUndo"]));
    EXPECT_TRUE(bool(published["canRedo"]));
    const auto undone = recordKit(rig);
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
        EXPECT_GT(likeness(undone[size_t(pad)], firstSounds[size_t(pad)]), 0.999) << "pad " << pad;

    rig.command(R"({"type":"DRUM_UNDO"})"); // nothing left to undo
    EXPECT_EQ(assignments(rig), firstKit);

    rig.command(R"({"type":"DRUM_REDO"})");
    EXPECT_EQ(assignments(rig), secondKit);
    const auto redone = recordKit(rig);
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
        EXPECT_GT(likeness(redone[size_t(pad)], secondSounds[size_t(pad)]), 0.999) << "pad " << pad;

    // Twelve kits of history: after thirteen new kits, twelve undos reach the second kit and no further.
    for (int i = 0; i < 13; ++i)
        rig.command(R"({"type":"DRUM_RANDOMIZE"})");
    for (int i = 0; i < 13; ++i)
        rig.command(R"({"type":"DRUM_UNDO"})");
    published = rig.state()["drums"];
    EXPECT_FALSE(bool(published["canUndo"]));
    EXPECT_NE(intsOf(published["slotAssignments"]), secondKit) << "the oldest kits were kept";
}

TEST(DrumKit, DrumsCapturedWithAnInputLandAsKickAndDrumsLayersInTheirHomeSlots)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    rig.command(R"({"type":"CREATE_JAM","name":"Drum Jam"})");
    const double rate = rig.sampleRate;
    auto sing = [&](double seconds, const std::vector<TimedMidi>& midi) {
        const int64_t start = rig.host.getSamplesProcessed();
        rig.host.render(
            rig.at(seconds), [&rig](int) { return rig.block; },
            [&](int channel, int64_t at) {
                return channel == 0 ? 0.3f * float(std::sin(double(at) * 2.0 *
                                                            juce::MathConstants<double>::pi * 220.0 / rate))
                                    : 0.0f;
            },
            [&](int64_t from, int n, juce::MidiBuffer& buffer) {
                for (const auto& m : midi)
                    if (start + m.at >= from && start + m.at < from + n)
                        buffer.addEvent(m.message, int(start + m.at - from));
            });
    };
    sing(1.0, {});
    rig.command(R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})");
    sing(8.0, {});
    rig.command(R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})");

    // One bar of kick on the beats and hats between them, over the input's tone.
    std::vector<TimedMidi> beat;
    for (int eighth = 0; eighth < 16; ++eighth)
        beat.push_back({rig.at(eighth * 0.25),
                        juce::MidiMessage::noteOn(drumChannel, eighth % 2 == 0 ? 36 : 47, juce::uint8(110))});
    sing(4.0, beat);
    rig.command(R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");

    const auto jam =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Quelto/Drum Jam");
    juce::Array<juce::File> riffs;
    // The riff is saved off the message thread; its layers are homed once their categories are filed.
    pumpMessagesUntil(
        [&] {
            riffs = jam.findChildFiles(juce::File::findFiles, false, "riff_*.json");
            for (const auto& file : riffs)
                if (int(juce::JSON::parse(file)["layers"]) == 4 &&
                    int(juce::JSON::parse(file)["layerInstrumentCategories"][0]) == 4)
                    return true;
            return false;
        },
        10000);
    ASSERT_EQ(riffs.size(), 2);
    std::vector<juce::var> manifests;
    for (const auto& file : riffs)
        manifests.push_back(juce::JSON::parse(file));
    const auto& last = juce::int64(manifests[0]["captureTime"]) > juce::int64(manifests[1]["captureTime"])
                           ? manifests[0]
                           : manifests[1];
    const auto categories = intsOf(last["layerInstrumentCategories"]);
    ASSERT_GE(categories.size(), 3u) << juce::JSON::toString(last);
    EXPECT_EQ(categories[0], 4) << "the kick bus in the kick's slot";
    EXPECT_EQ(categories[1], 1) << "the drum bus in the drums' slot";
    const auto ids = last["layerIds"];
    EXPECT_TRUE(ids[0].toString().isNotEmpty() && ids[1].toString().isNotEmpty());
    EXPECT_EQ(double(last["layerBars"][0]), 1.0);
    EXPECT_EQ(double(last["layerBars"][1]), 1.0);
    EXPECT_EQ(int(last["layers"]), 4) << "with the first loop and the input's own bar beside them";
}
