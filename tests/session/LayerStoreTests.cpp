/*
 * Checks the layer store against real files in a temporary jam folder: how an id is computed from
 * audio, which path an id leads to, and how the index of references decides when a layer goes to
 * the trash. The store and index tests use made-up ids and stand a short text file in for the
 * audio, because their assertions look at where a file is and not at what it holds. Index updates
 * act on both the index and the layer files, so a layer has to be stored before the update that
 * refers to it or drops it.
 */
#include "session/DiskWriter.h"
#include "session/LayerIdentity.h"
#include "SessionFixtures.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace li = quelto::layer_identity;

namespace
{
// A jam folder that lives as long as the test's local variable. createTempFile just picks an
// unused name, so the constructor has to make the directory.
struct Jam
{
    juce::File folder = juce::File::createTempFile("quelto-jam");
    Jam() { folder.createDirectory(); }
    ~Jam() { folder.deleteRecursively(); }
    juce::String path() const { return folder.getFullPathName(); }
};

// Gives an id of 64 equal characters, the length of a SHA-256 in hexadecimal. A lower-case digit
// such as 'a' makes a valid id, while 'B' makes one that is refused for its case.
juce::String fakeId(char digit)
{
    return juce::String::repeatedString(juce::String::charToString(digit), 64);
}

void storeLayer(const Jam& jam, const juce::String& id)
{
    // The file sits in a subfolder of the store, which must exist before the text can be written.
    const auto file = li::layerStoreFile(jam.path(), id);
    file.getParentDirectory().createDirectory();
    file.replaceWithText("audio");
}

std::vector<juce::String> refsOf(const Jam& jam, const juce::String& id)
{
    // An id without an index entry gives an empty list, so a caller cannot tell it from an entry
    // without references.
    for (auto& entry : li::loadIndex(li::indexFile(jam.path())))
        if (entry.id == id)
            return entry.refs;
    return {};
}
} // namespace

TEST(LayerIdentity, HashesShapeRateAndSamplesAsSpecified)
{
    juce::AudioBuffer<float> buffer(2, 96000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 96000; ++i)
            buffer.setSample(c, i, std::sin(0.001f * static_cast<float>(i * (c + 1))));

    juce::MemoryOutputStream bytes;
    // The numbers are little-endian: 2 channels, the rate 48000 = 0xBB80 as 80 BB, and 96000
    // samples = 0x17700 as 00 77 01 00.
    const uint8_t header[16] = {2, 0, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0x00, 0x77, 0x01, 0x00};
    bytes.write(header, sizeof(header));
    // Samples follow channel by channel, not interleaved, so swapping these loops would give
    // another hash.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 96000; ++i)
            bytes.writeFloat(buffer.getSample(c, i)); // little-endian
    const auto expected = juce::SHA256(bytes.getData(), bytes.getDataSize()).toHexString().toLowerCase();

    EXPECT_EQ(li::computeLayerId(buffer, 48000.0), expected);
    // The rate is hashed as a rounded whole number: 47999.6 becomes 48000 and keeps the id,
    // 47999.4 becomes 47999 and changes it.
    EXPECT_EQ(li::computeLayerId(buffer, 47999.6), expected);
    EXPECT_NE(li::computeLayerId(buffer, 47999.4), expected);
    EXPECT_TRUE(li::isValidLayerId(expected));

    // Without samples or without channels there is nothing to identify, and the id is empty.
    EXPECT_EQ(li::computeLayerId(juce::AudioBuffer<float>(2, 0), 48000.0), "");
    EXPECT_EQ(li::computeLayerId(juce::AudioBuffer<float>(0, 10), 48000.0), "");
}

TEST(LayerIdentity, AssigningIdsKeepsSetOnesAndFitsTheSlots)
{
    auto riff = quelto::test::makeRiff(3);
    // Five ids for three buffers: the first stays although it does not match its audio, the two
    // blanks are computed, and "x" and "y" are cut off.
    riff.layerIds = {fakeId('a'), "", "", "x", "y"};
    li::assignMissingLayerIds(riff);
    ASSERT_EQ(riff.layerIds.size(), 3u);
    EXPECT_EQ(riff.layerIds[0], fakeId('a'));
    EXPECT_EQ(riff.layerIds[1], li::computeLayerId(riff.layerBuffers[1], riff.sourceSampleRate));
    EXPECT_TRUE(li::isValidLayerId(riff.layerIds[2]));
}

TEST(LayerIdentity, FilesForIdsFromOutsideStayInTheJam)
{
    Jam jam;
    const juce::Uuid riff;
    // The id of b's in the loop is well formed but has no file in the store yet, so it leads to
    // the older name as well.
    const auto legacy = jam.folder.getChildFile("riff_" + riff.toString() + "_layer_2.flac");
    // Only 64 lower-case hexadecimal digits name a store file; anything else falls back to the older name.
    for (auto id : {juce::String(), fakeId('b'), juce::String("../../../../etc/passwd"), fakeId('B'),
                    fakeId('a').dropLastCharacters(1) + "/"})
        EXPECT_EQ(li::layerFileFor(jam.path(), id, riff, 2), legacy) << id;
    storeLayer(jam, fakeId('c'));
    EXPECT_EQ(li::layerFileFor(jam.path(), fakeId('c'), riff, 2),
              li::layerStoreFile(jam.path(), fakeId('c')));
    // The store's subfolder is named with two digits of the id.
    EXPECT_EQ(li::layerStoreFile(jam.path(), fakeId('c')).getParentDirectory().getFileName(), "cc");
}

TEST(LayerIndex, CountsReferencesAndTrashesLayersNoRiffUses)
{
    Jam jam;
    const juce::Uuid first, second;
    const auto x = fakeId('a'), y = fakeId('b'), z = fakeId('c');
    for (auto& id : {x, y, z})
        storeLayer(jam, id);

    // Gives z a reference that the next call takes away, which sends its file to the trash. That
    // call also shows that a blank id is skipped and that x, listed twice, is counted once.
    li::updateIndexForManifest({z}, first, jam.path());
    li::updateIndexForManifest({x, "", y, x}, first, jam.path()); // first now refers to x and y only
    li::updateIndexForManifest({x}, second, jam.path());

    EXPECT_EQ(refsOf(jam, x), (std::vector<juce::String>{first.toString(), second.toString()}));
    EXPECT_EQ(refsOf(jam, y), (std::vector<juce::String>{first.toString()}));
    EXPECT_FALSE(li::layerStoreFile(jam.path(), z).exists());
    EXPECT_TRUE(li::layerTrashFile(jam.path(), z).existsAsFile());

    // x survives this removal through the second riff's reference, while y loses its last one.
    li::removeRiffFromIndex(first, jam.path());
    EXPECT_TRUE(li::layerStoreFile(jam.path(), x).existsAsFile());
    EXPECT_TRUE(li::layerTrashFile(jam.path(), y).existsAsFile());
    li::removeRiffFromIndex(second, jam.path());
    EXPECT_TRUE(li::layerTrashFile(jam.path(), x).existsAsFile());
    EXPECT_TRUE(li::loadIndex(li::indexFile(jam.path())).empty());
}

TEST(LayerIndex, WritesCrLfLinesAndDropsBrokenOnes)
{
    Jam jam;
    const auto index = li::indexFile(jam.path());
    index.getParentDirectory().createDirectory();
    const juce::Uuid riff;
    // Three broken lines, in turn not JSON, a blank id and a path as id, come before one good
    // entry.
    index.replaceWithText(
        "not json\n{\"id\": \"\", \"refs\": [\"r\"]}\n{\"id\": \"../x\", \"refs\": [\"r\"]}\n"
        "{\"id\": \"" +
        fakeId('d') + "\", \"refs\": [\"" + riff.toString() + "\"]}\n");
    storeLayer(jam, fakeId('e'));
    // Updating for an unrelated riff rewrites the whole index: the entry for d is kept, the one
    // for e is added, and the broken lines go.
    li::updateIndexForManifest({fakeId('e')}, juce::Uuid(), jam.path());

    const auto text = index.loadFileAsString();
    juce::StringArray lines;
    // Splitting at the line feed leaves the carriage return at the end of each line, where the
    // loop looks for it.
    lines.addTokens(text, "\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 2);
    for (auto& line : lines)
        EXPECT_TRUE(line.endsWith("\r")) << line;
    EXPECT_TRUE(text.contains(fakeId('d')));
    EXPECT_FALSE(text.contains("../x"));
    EXPECT_FALSE(text.contains("\"refs\": []"));
}
