/*
 * Takes riffs to disk and back: ids are assigned, layer audio and then the manifest are queued on
 * a DiskWriter, and the jam folder is parsed into riffs again. Other tests hand the parser JSON
 * text directly, to pin down defaults, clamping and which manifests are skipped. Where a
 * DiskWriter is used, files are examined after its queue has drained, through waitUntilIdle or by
 * ending the writer's scope. The order of audio before manifest matters throughout, because a
 * manifest is refused while a layer it names is absent from the store.
 */
#include "session/DiskWriter.h"
#include "session/LayerIdentity.h"
#include "session/RiffPersistence.h"
#include "SessionFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace rp = quelto::riff_persistence;
namespace li = quelto::layer_identity;

namespace
{
// The folder is removed with the object, so a DiskWriter working in it should be declared later
// and thereby destroyed first.
struct Jam
{
    juce::File folder = juce::File::createTempFile("quelto-jam");
    Jam() { folder.createDirectory(); }
    ~Jam() { folder.deleteRecursively(); }
    juce::String path() const { return folder.getFullPathName(); }
    void write(const juce::String& name, const juce::String& json) const
    {
        folder.getChildFile(name).replaceWithText(json);
    }
};

// Parses one manifest given as JSON text.
Riff parseOne(const juce::String& json)
{
    Jam jam;
    jam.write("riff_" + juce::Uuid().toString() + ".json", json);
    auto riffs = rp::parseManifestMetadata(jam.path());
    // A skipped manifest comes back as a default Riff, so a caller should check a value that the
    // JSON sets or the parser fills in.
    return riffs.empty() ? Riff() : std::move(riffs.front());
}

// Tells a skipped manifest (0) from one that was read (1), which parseOne cannot do.
size_t countParsed(const juce::String& json)
{
    Jam jam;
    jam.write("riff_x.json", json);
    return rp::parseManifestMetadata(jam.path()).size();
}

// Persists a riff as capture does: ids, layer files, manifest.
void persist(Riff& riff, const juce::String& jamDir, DiskWriter& writer, rp::DurableLayers* durable = nullptr)
{
    // Ids come first, since both the store's file names and the manifest are made from them.
    // Without ids the audio would go to the older per-riff names.
    li::assignMissingLayerIds(riff);
    rp::syncRiffToDisk(riff, jamDir, writer, durable);
    // The manifest data is built now and moved into the task, and jamDir is copied, so the task
    // does not depend on the riff or the caller's string when the disk thread runs it. Queued
    // after the audio, it finds the layers in the store.
    writer.enqueueTask([data = rp::buildManifestData(riff), jamDir] { rp::writeManifestData(data, jamDir); });
}
} // namespace

TEST(RiffManifest, SavesAndReadsBackTheRiff)
{
    Jam jam;
    auto riff = quelto::test::makeRiff(3, 4800, 7);
    riff.bpm = 92.5;
    riff.bars = 4.0f;
    riff.captureTime = 1700000000123;
    riff.layerMuted = {false, true, false};
    // Notes in the first slot alone show that empty slots keep their place in the list.
    riff.layerKickMidi = {{{10, 100}, {200, 127}}, {}, {}};
    riff.layerInstrumentCategories = {1, 2, 3};
    riff.layerClassificationOrigins = {4, 1, 0};
    riff.layerCompositeRoles = {1, 0, 2};
    riff.layerFaderLevels = {1.0f, 0.5f, 0.25f};
    {
        // The inner scope destroys the writer before the folder is parsed; the checks below rely
        // on its queued work being finished by then.
        DiskWriter writer;
        persist(riff, jam.path(), writer);
    }
    auto parsed = rp::parseManifestMetadata(jam.path());
    ASSERT_EQ(parsed.size(), 1u);
    const auto& back = parsed.front();
    EXPECT_EQ(back.id, riff.id);
    EXPECT_EQ(back.bpm, 92.5);
    EXPECT_EQ(back.bars, 4.0f);
    EXPECT_EQ(back.layers, 3);
    EXPECT_EQ(back.captureTime, riff.captureTime);
    EXPECT_EQ(back.layerIds, riff.layerIds);
    EXPECT_EQ(back.layerMuted, riff.layerMuted);
    EXPECT_EQ(back.layerFaderLevels, riff.layerFaderLevels);
    EXPECT_EQ(back.layerInstrumentCategories, riff.layerInstrumentCategories);
    EXPECT_EQ(back.layerClassificationOrigins, riff.layerClassificationOrigins);
    EXPECT_EQ(back.layerCompositeRoles, riff.layerCompositeRoles);
    ASSERT_EQ(back.layerKickMidi.size(), 3u);
    EXPECT_EQ(back.layerKickMidi[0][1].pos, 200);
    EXPECT_EQ(back.layerKickMidi[0][1].vel, 127);
    EXPECT_EQ(back.waveformPeaks, riff.waveformPeaks);
    // Parsing restores the metadata and leaves the audio on disk, so the samples are compared
    // through the store files instead.
    EXPECT_FALSE(back.audioLoaded.load());
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(DiskWriter::holdsAudio(li::layerStoreFile(jam.path(), riff.layerIds[(size_t)slot]),
                                           riff.layerBuffers[(size_t)slot],
                                           riff.layerBuffers[(size_t)slot].getNumChannels()));
    // Three layers with different audio have three ids, hence three index entries.
    EXPECT_EQ(li::loadIndex(li::indexFile(jam.path())).size(), 3u);
}

TEST(RiffManifest, WritesListsAsTheRiffHoldsThem)
{
    Riff riff;
    // The lists disagree with the layer count on purpose. The two layerIds are padded with a blank
    // to 3, while the four gains are written as they are and not cut to 3.
    riff.layers = 3;
    riff.layerIds = {"a", "b"};
    riff.gains = {1.0f, 0.5f, 0.25f, 0.125f};
    const auto json = rp::manifestToJson(rp::buildManifestData(riff));
    EXPECT_EQ(json["layerIds"].size(), 3);
    EXPECT_EQ(json["layerIds"][2].toString(), "");
    EXPECT_EQ(json["gains"].size(), 4);
    const auto keys = json.getDynamicObject()->getProperties();
    // Key order is part of the stored form: id opens the manifest and layerIds closes it.
    EXPECT_EQ(keys.getName(0).toString(), "id");
    EXPECT_EQ(keys.getName(keys.size() - 1).toString(), "layerIds");
}

// Every field in its stored form, to the byte, as the jams already on disk hold it.
TEST(RiffManifest, WritesEveryFieldInItsStoredForm)
{
    Jam jam;
    // The layer ids in the expected text are hashes of these samples, so changing the fixture's
    // arguments changes the expected text too.
    auto riff = quelto::test::makeRiff(2, 16, 5);
    riff.id = juce::Uuid("0123456789abcdef0123456789abcdef");
    riff.name = "Take \"one\"";
    riff.source = "Line";
    riff.bpm = 92.5;
    riff.bars = 2.5f;
    riff.captureTime = 1700000000123;
    // One layer more than there are buffers, which gives the blank third id at the end of the
    // expected text.
    riff.layers = 3;
    // 0.7f has no exact binary form; widened to double it is written as 0.699999988079071.
    riff.gains = {0.7f, 1.0f};
    riff.layerBars = {2.0f, 0.5f};
    riff.layerBpms = {92.5, 120.0};
    riff.layerPlayerIds = {2, 5};
    riff.layerMuted = {false, true};
    riff.layerDucked = {true, false};
    riff.layerReversed = {false, true};
    riff.layerKickOrigin = {true, false};
    // 4800000000 is above the 32-bit limit of 4294967295, so a position narrowed on its way to
    // disk would show up here.
    riff.layerKickMidi = {{{10, 100}, {4800000000, 127}}, {}};
    riff.layerFaderLevels = {0.7f, 0.25f};
    riff.layerVolumeTouched = {true, false};
    riff.layerLocked = {false, true};
    riff.layerInstrumentCategories = {1, 4};
    riff.layerClassificationOrigins = {4, 2};
    riff.layerCompositeRoles = {1, 3};
    riff.layerOrder = {7, 3};
    riff.nextLayerOrder = 8;
    riff.waveformPeaks = {{0.1f, 0.5f}, {}};
    {
        DiskWriter writer;
        persist(riff, jam.path(), writer);
    }
    // The comparison is of text, not of parsed values: the two-space indent, the key order, 1.0
    // for a whole floating-point number and [] for an empty list all count.
    const juce::String expected = R"({
  "id": "0123456789abcdef0123456789abcdef",
  "name": "Take \"one\"",
  "bpm": 92.5,
  "bars": 2.5,
  "layers": 3,
  "source": "Line",
  "sourceSampleRate": 48000.0,
  "captureTime": 1700000000123,
  "gains": [
    0.699999988079071,
    1.0
  ],
  "layerBars": [
    2.0,
    0.5
  ],
  "layerBpms": [
    92.5,
    120.0
  ],
  "layerPlayerIds": [
    2,
    5
  ],
  "layerMuted": [
    false,
    true
  ],
  "layerDucked": [
    true,
    false
  ],
  "layerReversed": [
    false,
    true
  ],
  "layerKickOrigin": [
    true,
    false
  ],
  "layerKickMidi": [
    [
      {
        "pos": 10,
        "vel": 100
      },
      {
        "pos": 4800000000,
        "vel": 127
      }
    ],
    []
  ],
  "layerFaderLevels": [
    0.699999988079071,
    0.25
  ],
  "layerVolumeTouched": [
    true,
    false
  ],
  "layerLocked": [
    false,
    true
  ],
  "layerInstrumentCategories": [
    1,
    4
  ],
  "layerClassificationOrigins": [
    4,
    2
  ],
  "layerCompositeRoles": [
    1,
    3
  ],
  "layerOrder": [
    7,
    3
  ],
  "nextLayerOrder": 8,
  "waveformPeaks": [
    [
      0.100000001490116,
      0.5
    ],
    []
  ],
  "layerIds": [
    "71f9734442b1378451bcf7e0816305692c899020d7b643d93b1e6f8c0e4c1383",
    "f756ed9e100576d431c485e9cd5c8ea5428bfd6358fd91149559b6dd7df9db4f",
    ""
  ]
})";
    // Written with CR LF line ends.
    EXPECT_EQ(rp::manifestFile(jam.path(), riff.id).loadFileAsString(), expected.replace("\n", "\r\n"));
}

TEST(RiffManifest, ReadsPerLayerListsByTheirRules)
{
    // Five ids against a count of 2: the count is kept, but the per-layer lists that are filled in
    // take the larger size of 5. The order then defaults to 0 to 4 and the next order to 5, while
    // absent gains stay empty.
    const auto ids5 = juce::String("\"layerIds\": [\"a\",\"b\",\"c\",\"d\",\"e\"]");
    auto riff = parseOne("{\"layers\": 2, " + ids5 + "}");
    EXPECT_EQ(riff.layers, 2);
    EXPECT_EQ(riff.layerIds.size(), 5u);
    EXPECT_EQ(riff.layerMuted.size(), 5u);
    EXPECT_EQ(riff.layerOrder, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(riff.nextLayerOrder, 5);
    EXPECT_TRUE(riff.gains.empty());

    // Without ids the lists follow the layer count but stop at 8 entries, although the count
    // itself is still read as 12. The defaults are player 1 and fader level 0.7.
    riff = parseOne("{\"layers\": 12}");
    EXPECT_EQ(riff.layers, 12);
    EXPECT_EQ(riff.layerPlayerIds, std::vector<int32_t>(8, 1));
    EXPECT_EQ(riff.layerFaderLevels, std::vector<float>(8, 0.7f));

    // A list that is present keeps its own length, so two mute flags for four layers are not
    // padded. Absent origins are derived from the categories: 0 stays 0, and a set category gives
    // 1, so 0, 2, 1, 0 becomes 0, 1, 1, 0.
    riff = parseOne(
        "{\"layers\": 4, \"layerMuted\": [true, false], \"layerInstrumentCategories\": [0, 2, 1, 0]}");
    EXPECT_EQ(riff.layerMuted, (std::vector<bool>{true, false}));
    EXPECT_EQ(riff.layerClassificationOrigins, (std::vector<uint8_t>{0, 1, 1, 0}));
    // The sample rate used when the manifest has none.
    EXPECT_EQ(riff.sourceSampleRate, 44100.0);

    // Velocities are clamped to 0 to 127, so 300 becomes 127 and -5 becomes 0. The bare 7 is not a
    // note object and is dropped, leaving two notes of three.
    riff = parseOne(
        "{\"layers\": 1, \"layerKickMidi\": [[{\"pos\": 5, \"vel\": 300}, 7, {\"pos\": 6, \"vel\": -5}]]}");
    ASSERT_EQ(riff.layerKickMidi.size(), 1u);
    ASSERT_EQ(riff.layerKickMidi[0].size(), 2u);
    EXPECT_EQ(riff.layerKickMidi[0][0].vel, 127);
    EXPECT_EQ(riff.layerKickMidi[0][1].vel, 0);

    // Ignored; each is logged but a blank riff, which names no layer and loses nothing.
    struct Ignored
    {
        const char* manifest;
        bool logged;
    };
    // The first and last cases both have 0 layers. The first still has gains, so skipping it is
    // logged; the last has bars of 0 and an empty id list and is passed over quietly.
    for (const auto& [manifest, logged] :
         {Ignored{"{\"layers\": 0, \"gains\": [1, 1]}", true}, Ignored{"{\"gains\": [1]}", true},
          Ignored{"[1, 2]", true}, Ignored{"not json", true},
          Ignored{"{\"layers\": 0, \"bars\": 0, \"layerFaderLevels\": [1, 1], \"layerIds\": []}", false}})
    {
        // Created anew for each case and before the parse, so a message about one manifest is not
        // counted for the next.
        const LogCapture log;
        EXPECT_EQ(countParsed(manifest), 0u) << manifest;
        EXPECT_EQ(log.count("Skipped the unreadable riff manifest"), logged ? 1 : 0) << manifest;
    }
}

TEST(RiffManifest, ReadsRiffsOldestFirstAndTheOldestLayoutOnlyAlone)
{
    // The file names sort the other way round from the capture times, so finding 1000 first shows
    // that the time decides. The session_state.json beside them adds no riff.
    Jam jam;
    jam.write("riff_a.json", "{\"id\": \"a\", \"layers\": 1, \"captureTime\": 2000}");
    jam.write("riff_b.json", "{\"id\": \"b\", \"layers\": 1, \"captureTime\": 1000}");
    jam.write("session_state.json", "{\"riffs\": [{\"name\": \"old\", \"layers\": 1}]}");
    auto riffs = rp::parseManifestMetadata(jam.path());
    ASSERT_EQ(riffs.size(), 2u);
    EXPECT_EQ(riffs[0].captureTime, 1000);

    Jam old;
    // Here the riffs keep the order of the file, which their names contradict. The entry with 0
    // layers is dropped, and the layerIds in this layout are ignored.
    old.write("session_state.json",
              "{\"riffs\": [{\"name\": \"second\", \"layers\": 1, \"layerIds\": [\"x\"]},"
              " {\"name\": \"gone\", \"layers\": 0}, {\"name\": \"first\", \"layers\": 2}]}");
    riffs = rp::parseManifestMetadata(old.path());
    ASSERT_EQ(riffs.size(), 2u);
    EXPECT_EQ(riffs[0].name, "second");
    EXPECT_TRUE(riffs[0].layerIds.empty());
    EXPECT_EQ(riffs[1].name, "first");
}

TEST(RiffManifest, ReSavingUnchangedLayersWritesNoAudio)
{
    Jam jam;
    // Remembers between saves which layers are whole on disk; both saves must be given the same
    // object for the second to skip the audio.
    rp::DurableLayers durable;
    auto riff = quelto::test::makeRiff(2);
    DiskWriter writer;
    persist(riff, jam.path(), writer, &durable);
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    const auto stored = li::layerStoreFile(jam.path(), riff.layerIds[0]);
    // A rewrite would show as a later modification time, and the pause before the second save
    // keeps the two times apart.
    const auto written = stored.getLastModificationTime();

    // Whole on disk and known to be: the second save queues no write at all.
    juce::Thread::sleep(20);
    riff.layerMuted = {true, true};
    persist(riff, jam.path(), writer, &durable);
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    EXPECT_EQ(stored.getLastModificationTime(), written);
    // The manifest itself is still written by the second save, as the changed mute flags show.
    EXPECT_EQ(rp::parseManifestMetadata(jam.path()).front().layerMuted, (std::vector<bool>{true, true}));
}

TEST(RiffManifest, OlderLayoutSlotsAreRewrittenEverySave)
{
    Jam jam;
    auto riff = quelto::test::makeRiff(1);
    DiskWriter writer;
    rp::syncRiffToDisk(riff, jam.path(), writer); // no ids yet: the older per-riff name
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    const auto file = li::legacyLayerFile(jam.path(), riff.id, 0);
    EXPECT_TRUE(DiskWriter::holdsAudio(file, riff.layerBuffers[0], 2));
    // The older name comes from the riff and slot, not from the audio, so changed samples land in
    // the same file. An existing file therefore proves nothing about its content and has to be
    // written again.
    riff.layerBuffers[0] = quelto::test::gridNoise(2, 100, 99);
    rp::syncRiffToDisk(riff, jam.path(), writer);
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    EXPECT_TRUE(DiskWriter::holdsAudio(file, riff.layerBuffers[0], 2));
}

TEST(RiffManifest, AManifestNeverNamesALayerThatIsNotInTheStore)
{
    Jam jam;
    auto riff = quelto::test::makeRiff(2);
    // Assigning ids without syncing leaves a riff that names layers the store does not have.
    li::assignMissingLayerIds(riff);
    // The layers were never written (a full disk): the manifest and the index stay as they were.
    EXPECT_FALSE(rp::writeManifestData(rp::buildManifestData(riff), jam.path()));
    EXPECT_FALSE(rp::manifestFile(jam.path(), riff.id).exists());
    EXPECT_FALSE(li::indexFile(jam.path()).exists());

    // A layer the index had moved to the layer trash is brought back for a riff that still holds it.
    DiskWriter writer;
    persist(riff, jam.path(), writer);
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    // Takes away the layers' sole reference, which moves them out of the store; the assertion
    // after it makes sure there is something to bring back.
    li::removeRiffFromIndex(riff.id, jam.path());
    ASSERT_FALSE(li::layerStoreFile(jam.path(), riff.layerIds[0]).exists());
    EXPECT_TRUE(rp::writeManifestData(rp::buildManifestData(riff), jam.path()));
    EXPECT_TRUE(li::layerStoreFile(jam.path(), riff.layerIds[0]).existsAsFile());
}

TEST(RiffManifest, ALateSaveNeitherOverwritesANewerOneNorRevivesADeletedRiff)
{
    Jam jam;
    // Declared before the writer, so it is still alive for any queued task that refers to it.
    rp::SaveLedger ledger;
    auto riff = quelto::test::makeRiff(1);
    DiskWriter writer;
    li::assignMissingLayerIds(riff);
    rp::syncRiffToDisk(riff, jam.path(), writer);

    // The ledger is asked inside the task, on the disk thread, so the decision falls in the order
    // in which saves reach the disk. The data is copied because the parameter is gone by the time
    // the task runs.
    auto save = [&](const rp::RiffManifestData& data) {
        writer.enqueueTask([&, data] {
            if (ledger.admitWrite(jam.path(), data.id, data.sequence))
                rp::writeManifestData(data, jam.path());
        });
    };
    // The sequence belongs to the manifest data, so the order of building decides which save is
    // newer, not the order of queueing. "older" is built first and queued second, and must lose.
    riff.name = "older";
    const auto older = rp::buildManifestData(riff);
    riff.name = "newer";
    save(rp::buildManifestData(riff));
    save(older); // reached the queue late, from a slower thread
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    EXPECT_EQ(rp::parseManifestMetadata(jam.path()).front().name, "newer");

    // Built after the "newer" save, so its sequence alone would let it through; what turns it away
    // is the deletion noted in the ledger.
    const auto beforeDeletion = rp::buildManifestData(riff);
    rp::deleteRiffFiles(riff.id, jam.path(), writer, &ledger);
    save(beforeDeletion);
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    EXPECT_TRUE(rp::parseManifestMetadata(jam.path()).empty());
    // Deleting the riff also gives up its reference, so its one layer ends in the trash.
    EXPECT_TRUE(li::layerTrashFile(jam.path(), riff.layerIds[0]).existsAsFile());
}
