#include "core/scene/StudioScene.h"
#include "DSP/pads/FXPresetManager.h"
#include "engine/instruments/MultisampleLibrary.h"
#include "platform/Folders.h"
#include "plugin/QueltoAudioProcessor.h"
#include "session/LayerIdentity.h"
#include "session/RiffPersistence.h"
#include "session/SessionFixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

namespace
{
namespace li = quelto::layer_identity;

constexpr int layerSamples = 2400;
const juce::String damagedPatch = "Glass Keys", goodPatch = "Velvet Pad";

// What the instrument keeps on disk, one file of each kind: a jam of three riffs of two layers with their
// manifests, layer files and layer index; the active scene; the pad knob defaults; and the factory patches.
struct Library
{
    juce::File documents = quelto::platform::queltoDocumentsFolder();
    juce::String jamPath;
    std::vector<Riff> riffs;

    Library()
    {
        {
            SessionManager session;
            session.setJamName("gig");
            jamPath = session.getJamPath();
            for (int i = 0; i < 3; ++i)
            {
                auto riff = quelto::test::makeRiff(2, layerSamples, i + 1);
                riff.captureTime = 1000 * (i + 1);
                li::assignMissingLayerIds(riff);
                session.syncRiffToDisk(riff);
                session.saveSingleRiffManifest(riff);
                riffs.push_back(std::move(riff));
            }
            EXPECT_TRUE(session.flushPendingSaves(60000));
        }
        quelto::StudioScene scene;
        scene.keyRoot = 7;
        EXPECT_TRUE(scene.save());
        quelto::dsp::SlotParameterSet knobs;
        knobs[1].setKnob(2, 0.25f);
        quelto::dsp::FXPresetManager::saveFXDefaults(knobs);
        juce::File(QUELTO_FACTORY_SOUNDS)
            .getChildFile("multisamples")
            .copyDirectoryTo(documents.getChildFile("multisamples"));
    }

    const Riff& damagedRiff() const { return riffs[1]; }
};

struct Kind
{
    const char* name;
    juce::File (*file)(const Library&);
    const char* logged;
};

const Kind kinds[] = {
    {"riff manifest",
     [](const Library& l) { return quelto::riff_persistence::manifestFile(l.jamPath, l.damagedRiff().id); },
     "Skipped the unreadable riff manifest riff_"},
    {"layer index", [](const Library& l) { return li::indexFile(l.jamPath); }, "unreadable line"},
    {"scene", [](const Library&) { return quelto::StudioScene::sceneFile("default"); },
     "Scene 'default' is unreadable"},
    {"pad knob defaults", [](const Library&) { return quelto::dsp::FXPresetManager::getSettingsFile(); },
     "Skipped the unreadable pad knob defaults"},
    {"layer file",
     [](const Library& l) { return li::layerStoreFile(l.jamPath, l.damagedRiff().layerIds[0]); },
     "Skipped the unreadable audio file"},
    {"patch manifest",
     [](const Library& l) {
         return l.documents.getChildFile("multisamples")
             .getChildFile(damagedPatch)
             .getChildFile(quelto::MultisampleLibrary::manifestFileName);
     },
     "Skipped the unreadable resampler_manifest.json of Glass Keys"},
    {"patch sample",
     [](const Library& l) {
         return l.documents.getChildFile("multisamples")
             .getChildFile(damagedPatch)
             .getChildFile("Samples/GlassKeys_36_v127.flac");
     },
     "Skipped the unreadable sample "},
};

enum class Damage
{
    Truncated,  // cut off short of half-way, as a crash or a full disk leaves it
    Garbled,    // the middle third overwritten, as a bad copy leaves it
    LongNumber, // a number too long to be read, as a hand or another program may leave it
};

const char* damageSuffix(Damage how)
{
    static const char* const suffixes[] = {"_truncated", "_garbled", "_long_number"};
    return suffixes[int(how)];
}

// Where the JSON text `text` first holds a number as a value, or npos.
size_t firstNumberValue(const std::string& text)
{
    for (size_t before = text.find_first_of(":[,"); before != std::string::npos;
         before = text.find_first_of(":[,", before + 1))
    {
        const auto value = text.find_first_not_of(" \t\r\n", before + 1);
        if (value != std::string::npos && (std::isdigit((unsigned char)text[value]) || text[value] == '-'))
            return value;
    }
    return std::string::npos;
}

bool holdsANumber(const juce::File& file)
{
    return firstNumberValue(file.loadFileAsString().toStdString()) != std::string::npos;
}

void damage(const juce::File& file, Damage how)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    ASSERT_GT(bytes.getSize(), 12u);
    if (how == Damage::LongNumber)
    {
        auto text = bytes.toString().toStdString();
        auto at = firstNumberValue(text);
        ASSERT_NE(at, std::string::npos) << file.getFullPathName();
        text.insert(text[at] == '-' ? at + 1 : at, "12345678901234567890123");
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        return;
    }
    if (how == Damage::Truncated)
        bytes.setSize(bytes.getSize() * 9 / 20);
    else
        for (size_t i = bytes.getSize() / 3; i < 2 * bytes.getSize() / 3; ++i)
            bytes[i] = char(i % 7 == 0 ? '}' : 0xa5 ^ int(i));
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

std::map<juce::String, juce::MemoryBlock> contentsUnder(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles))
        entry.getFile().loadFileAsData(contents[entry.getFile().getRelativePathFrom(folder)]);
    return contents;
}

// The files a user made or chose: takes, their manifests, patches and knob defaults. The layer index is
// rebuilt from the manifests and the scene is rewritten with the settings, so neither counts.
bool isKept(const juce::String& path)
{
    return path.endsWith(".flac") || path.contains("riff_") || path.startsWith("multisamples") ||
           path == "fx_defaults.json";
}

struct DamagedFiles : testing::TestWithParam<std::tuple<Kind, Damage>>
{
    quelto::test::ScratchHome home;
};
} // namespace

// A file of any kind that was cut short, garbled or given a number too long to read is logged and skipped;
// everything else still loads, and no good file, nor the damaged one, is written over.
TEST_P(DamagedFiles, AreLoggedAndSkippedWhileTheRestLoadsAndNothingGoodIsOverwritten)
{
    const auto& [kind, how] = GetParam();
    const Library library;
    const auto file = kind.file(library);
    if (how == Damage::LongNumber && !holdsANumber(file))
        GTEST_SKIP() << "no number in a " << kind.name;
    damage(file, how);
    juce::MemoryBlock damagedBytes;
    file.loadFileAsData(damagedBytes);
    const auto before = contentsUnder(library.documents);
    const bool manifestDamaged = juce::String(kind.name) == "riff manifest";
    const bool layerDamaged = juce::String(kind.name) == "layer file";
    const bool patchDamaged = juce::String(kind.name) == "patch manifest";
    {
        QueltoAudioProcessor processor;
        ASSERT_NE(processor.getSessionController(), nullptr);
        processor.getSessionController()->resetEnvironment(false); // as opening a jam from a phone does
        const juce::String jam = "gig";
        processor.setStateInformation(jam.toRawUTF8(), int(jam.getNumBytesAsUTF8()));
        auto& history = processor.getHistory();
        ASSERT_TRUE(quelto::test::pumpMessagesUntil(
            [&] {
                const juce::SpinLock::ScopedLockType hold(history.lock);
                return history.riffs.size() == (manifestDamaged ? 2u : 3u) &&
                       std::all_of(history.riffs.begin(), history.riffs.end(),
                                   [](auto& r) { return r.audioLoaded.load(); });
            },
            20000))
            << "the jam's other riffs did not load";
        {
            const juce::SpinLock::ScopedLockType hold(history.lock);
            for (const auto& riff : history.riffs)
                for (int slot = 0; slot < 2; ++slot)
                {
                    const bool lost = layerDamaged && riff.id == library.damagedRiff().id && slot == 0;
                    EXPECT_EQ(riff.layerBuffers[size_t(slot)].getNumSamples(), lost ? 0 : layerSamples)
                        << "riff " << riff.captureTime << " slot " << slot;
                }
        }
        // The instrument goes on saving takes beside the damage.
        auto take = quelto::test::makeRiff(2, layerSamples, 9);
        take.captureTime = 9000;
        li::assignMissingLayerIds(take);
        auto& session = processor.getSessionManager();
        session.syncRiffToDisk(take);
        session.saveSingleRiffManifest(take);
        ASSERT_TRUE(session.flushPendingSaves(60000));
        EXPECT_TRUE(quelto::riff_persistence::manifestFile(library.jamPath, take.id).existsAsFile());

        auto& engine = processor.getEngine();
        engine.ensureMultisamplers();
        EXPECT_TRUE(engine.loadMultisamplerPatch(0, goodPatch));
        EXPECT_EQ(engine.loadMultisamplerPatch(0, damagedPatch), !patchDamaged);
    }

    const auto log = quelto::platform::queltoLogsFolder().getChildFile("engine.log").loadFileAsString();
    EXPECT_TRUE(log.contains(kind.logged)) << "no log line with \"" << kind.logged << "\"";

    const auto after = contentsUnder(library.documents);
    for (const auto& [path, bytes] : before)
        if (isKept(path))
        {
            ASSERT_EQ(after.count(path), 1u) << path << " is gone";
            EXPECT_TRUE(after.at(path) == bytes) << path << " was written over";
        }
    // The damaged file itself stays for a person to mend, in its place or kept aside; only the layer index,
    // which the manifests can always rebuild, may be written anew without its broken lines.
    if (kind.name != juce::String("layer index"))
    {
        auto copies =
            file.getParentDirectory().findChildFiles(juce::File::findFiles, false, file.getFileName() + "*");
        EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const juce::File& copy) {
            juce::MemoryBlock now;
            return copy.loadFileAsData(now) && now == damagedBytes;
        })) << "the damaged file was written over";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedFiles,
                         testing::Combine(testing::ValuesIn(kinds),
                                          testing::Values(Damage::Truncated, Damage::Garbled,
                                                          Damage::LongNumber)),
                         [](const auto& info) {
                             return (juce::String(std::get<0>(info.param).name).replace(" ", "_") +
                                     damageSuffix(std::get<1>(info.param)))
                                 .toStdString();
                         });
