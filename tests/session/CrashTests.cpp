/*
 * Checks that stored jams survive sudden death and a full disk by running the saving code in a
 * child process. An environment variable tells the child whether to save without end or a fixed
 * number of times. Two checks judge the result: one reads the files directly and compares each
 * named layer with its id, the other loads the jam through a fresh session. After a kill the
 * parent runs both; on the tiny disk the child runs them itself and reports in one printed line
 * that the parent parses.
 */
#include "core/Json.h"
#include "core/scene/StudioScene.h"
#include "platform/Spawn.h"
#include "session/DiskWriter.h"
#include "session/LayerIdentity.h"
#include "session/SessionManager.h"
#include "SessionFixtures.h"
#include "support/ChildRole.h"

#include <gtest/gtest.h>

#include <iostream>

// A child copy of this program saves riffs, scenes and metadata as the instrument does, while the parent
// kills it at random moments or gives it a tiny disk; whatever is left must open, and every manifest must
// name only whole layers.

namespace li = quelto::layer_identity;
namespace rp = quelto::riff_persistence;

namespace
{
const char* const childVariable = "QUELTO_STORAGE_CHILD";

// What a jam folder must satisfy after any interruption. Returns the number of riffs, or -1 with a reason.
int verifyJam(const juce::File& jam, juce::String& why)
{
    // Counts the manifests that pass. Zero is a valid result, for a child may be killed before its
    // first save completes.
    int riffs = 0;
    for (auto& file : jam.findChildFiles(juce::File::findFiles, false, "riff_*.json"))
    {
        Riff riff;
        if (!rp::riffFromManifestJson(juce::JSON::parse(file.loadFileAsString()), riff, false))
        {
            why = "broken manifest " + file.getFileName();
            return -1;
        }
        for (auto& id : riff.layerIds)
        {
            if (id.isEmpty())
                continue;
            // A layer's id is computed from its audio and sample rate, so computing it again from
            // the decoded file reveals a missing, shortened or swapped layer, not just an
            // unreadable one.
            const auto decoded =
                DiskWriter::readFlac(li::layerFileFor(jam.getFullPathName(), id, riff.id, 0));
            if (!decoded.ok || li::computeLayerId(decoded.buffer, decoded.sampleRate) != id)
            {
                why = "manifest " + file.getFileName() + " names a broken layer " + id;
                return -1;
            }
        }
        ++riffs;
    }
    juce::StringArray lines;
    lines.addLines(li::indexFile(jam.getFullPathName()).loadFileAsString());
    // Each line of the index is a JSON object of its own, so a single half-written line is enough
    // to fail.
    for (auto& line : lines)
        if (line.trim().isNotEmpty() && !quelto::util::isJsonObject(juce::JSON::parse(line)))
        {
            why = "broken index line";
            return -1;
        }
    // A missing file passes here, and so does a missing scene below, since the interruption may
    // come before the first write. Only a file that exists but does not parse is an error.
    if (const auto meta = jam.getChildFile("meta.json");
        meta.exists() && !quelto::util::isJsonObject(juce::JSON::parse(meta)))
    {
        why = "broken meta.json";
        return -1;
    }
    const auto scene = quelto::StudioScene::sceneFile("default");
    if (scene.exists() && !quelto::util::isJsonObject(juce::JSON::parse(scene)))
    {
        why = "broken scene";
        return -1;
    }
    return riffs;
}

// Opens the jam as the instrument does and waits until every riff's audio is back.
bool opensCompletely(const juce::String& name, juce::String& why)
{
    SessionManager session;
    session.setJamName(name);
    RiffHistory history;
    session.loadManifestMetadata(history);
    session.scheduleAudioLoading(history, {});
    // Pumping lets work posted to the message thread run during the wait, which a plain sleep
    // would hold up. The history lock is held while the list is examined. An empty history counts
    // as loaded at once.
    const bool loaded = quelto::test::pumpMessagesUntil(
        [&] {
            const juce::SpinLock::ScopedLockType hold(history.lock);
            return std::all_of(history.riffs.begin(), history.riffs.end(),
                               [](auto& r) { return r.audioLoaded.load(); });
        },
        30000);
    // Runs even after a time-out, so that the reason names a particular riff where possible.
    for (auto& riff : history.riffs)
        for (auto& buffer : riff.layerBuffers)
            if (buffer.getNumSamples() == 0)
            {
                why = "riff " + riff.id.toString() + " opened with an empty layer";
                return false;
            }
    if (!loaded)
        why = "riffs did not load";
    return loaded;
}

// The child's work: new riffs through persistence workers, re-saves, deletions, scene and metadata writes.
void saveLikeTheInstrument(SessionManager& session, int iterations, juce::Random& random, int& attempted)
{
    std::vector<Riff> kept;
    // A negative count never ends; such a child stops only when it is killed.
    for (int i = 0; iterations < 0 || i < iterations; ++i)
    {
        auto riff = quelto::test::makeRiff(1 + random.nextInt(3), 2000 + random.nextInt(6000),
                                           random.nextInt(1 << 30));
        const auto jamDir = session.getJamPath();
        // The worker gets its own copy of the riff and the folder, but only a reference to the
        // session, which must therefore outlive it. Ids are assigned first because both the layer
        // files and the manifest refer to layers by id.
        session.launchPersistenceWorker([&session, riff, jamDir]() mutable {
            li::assignMissingLayerIds(riff);
            session.syncRiffToDisk(riff, jamDir);
            session.saveSingleRiffManifest(riff, jamDir);
        });
        ++attempted;
        // The worker's ids stay in its copy, so this one needs its own. They agree, since ids
        // follow from the audio.
        li::assignMissingLayerIds(riff);
        kept.push_back(riff);
        switch (random.nextInt(4))
        {
        case 0:
        {
            // The pick may be the riff just handed to a worker, so this save can overlap with its
            // first one.
            auto& old = kept[(size_t)random.nextInt((int)kept.size())];
            old.layerMuted.assign(old.layerBuffers.size(), random.nextBool());
            session.saveSingleRiffManifest(old);
            break;
        }
        case 1:
            // Deleting only when more than three are kept leaves at least three to pick from.
            if (kept.size() > 3)
            {
                const auto at = kept.begin() + random.nextInt((int)kept.size());
                session.deleteRiffFiles(at->id);
                kept.erase(at);
            }
            break;
        case 2:
            session.setActiveLengths({static_cast<float>(1 + random.nextInt(8))});
            session.syncJamPlayers();
            break;
        default:
            session.updateJamEmoji("gig", juce::String(random.nextInt(100)));
            break;
        }
        juce::Thread::sleep(random.nextInt(5));
    }
}

// The child: saves until it is killed, or, with a tiny disk, a fixed number of times and then checks what
// was left, since the tiny disk dies with it.
const quelto::test::ChildRole storageChild{
    "storage", [] {
        const auto mode = juce::SystemStats::getEnvironmentVariable(childVariable, {});
        if (mode.isEmpty())
            return 2;
        // Seeded from the clock, so that successive children do not repeat the same riffs and
        // steps.
        juce::Random random(juce::Time::currentTimeMillis());
        int attempted = 0;
        {
            // The inner scope destroys the session before the check, so verifyJam looks at what
            // remains once it has shut down. In "kill" mode this point is never reached.
            SessionManager session;
            session.setJamName("gig");
            saveLikeTheInstrument(session, mode == "kill" ? -1 : 60, random, attempted);
        }
        juce::String why;
        const int riffs = verifyJam(SessionManager::rootFolder().getChildFile("gig"), why);
        const bool opens = riffs >= 0 && opensCompletely("gig", why);
        std::cout << "STORAGE-CHILD attempted=" << attempted << " saved=" << riffs
                  << " ok=" << (opens ? 1 : 0) << " why=" << why << std::endl;
        // The exit code is 0 even for a damaged jam; the verdict travels in the printed line.
        return 0;
    }};
} // namespace

TEST(StorageCrash, AKillAtAnyMomentLeavesAJamThatOpens)
{
    quelto::test::ScratchHome home;
    setenv(childVariable, "kill", 1);
    juce::Random random(42);
    int survivors = 0;
    // Every round uses the same home folder, so each child goes on from what the last one left
    // when it was killed.
    for (int round = 0; round < 8; ++round)
    {
        // Between 80 and 679 ms. The fixed seed repeats these lifetimes from run to run, but not
        // what the child is doing when its time is up.
        const auto lifetime = std::chrono::milliseconds(80 + random.nextInt(600));
        const auto result = quelto::platform::runProgram(quelto::test::childCommand("storage"), lifetime);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->timedOut) << "the child was meant to be killed";
        juce::String why;
        const int riffs = verifyJam(SessionManager::rootFolder().getChildFile("gig"), why);
        ASSERT_GE(riffs, 0) << "after round " << round << ": " << why;
        survivors = riffs;
    }
    unsetenv(childVariable);
    EXPECT_GT(survivors, 0);
    juce::String why;
    EXPECT_TRUE(opensCompletely("gig", why)) << why;
}

TEST(StorageCrash, AFullDiskLeavesAJamThatOpens)
{
    quelto::test::ScratchHome home;
    const auto documents = home.folder.getChildFile("Documents");
    // Tries a small mount first, because mounting needs rights the test may not have. With -m it
    // happens in a mount namespace of its own and disappears with that process.
    const auto probe =
        quelto::platform::runProgram({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"",
                                      "sh", documents.getFullPathName()},
                                     std::chrono::seconds(10));
    if (!probe.has_value() || probe->exitCode != 0)
        GTEST_SKIP() << "no size-limited folder can be mounted here";

    // The shell receives the folder as $1, mounts the small disk over it, drops it with shift and
    // then becomes the child command. The parent cannot see this mount, which is why the child has
    // to judge the files.
    juce::StringArray command{"unshare",
                              "-m",
                              "sh",
                              "-c",
                              "mount -t tmpfs -o size=768k tmpfs \"$1\" && shift && exec \"$@\"",
                              "sh",
                              documents.getFullPathName()};
    command.addArray(quelto::test::childCommand("storage"));
    setenv(childVariable, "full", 1);
    const auto result = quelto::platform::runProgram(command, std::chrono::seconds(120));
    unsetenv(childVariable);
    ASSERT_TRUE(result.has_value());
    const auto output = result->output.toString();
    // Takes the rest of the line after the marker. From "attempted=60 saved=12 ok=1" the numbers
    // read are 60 and 12, as getIntValue stops at the first character that is not a digit.
    const auto line =
        output.fromFirstOccurrenceOf("STORAGE-CHILD", false, false).upToFirstOccurrenceOf("\n", false, false);
    ASSERT_TRUE(line.isNotEmpty()) << output;
    EXPECT_TRUE(line.contains("ok=1")) << line;
    const int attempted = line.fromFirstOccurrenceOf("attempted=", false, false).getIntValue();
    const int saved = line.fromFirstOccurrenceOf("saved=", false, false).getIntValue();
    EXPECT_GT(saved, 0) << line;
    // With 60 attempts, at most 29 riffs may remain. Deletions lower the number as well as failed
    // saves.
    EXPECT_LT(saved, attempted / 2) << "the disk was meant to fill up: " << line;
}
