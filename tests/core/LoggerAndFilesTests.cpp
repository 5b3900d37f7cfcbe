/*
 * Tests the log file, the rules for plain names and the file readers against real files. Tests
 * that write do so in a ScratchFolder, which is removed when the test ends. The cases concentrate
 * on edges: a log exactly at its size limit, lines written from several threads at once, names
 * with special meaning as paths, and files that change or vanish between reads.
 */
#include "core/Files.h"
#include "core/QueltoLogger.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// createTempFile only picks an unused name, so the constructor has to create the folder. The
// destructor also runs when an ASSERT leaves the test early.
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile("quelto-test");
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};
} // namespace

TEST(QueltoLogger, RotatesOnlyAFileOverFiveMebibytes)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("engine.log");
    // A file exactly at the limit stays in place, and one byte more moves it aside.
    for (const juce::int64 size : {QueltoLogger::rotationSizeBytes, QueltoLogger::rotationSizeBytes + 1})
    {
        file.replaceWithText(juce::String::repeatedString("x", static_cast<int>(size)));
        QueltoLogger logger(file);
        const bool rotated = size > QueltoLogger::rotationSizeBytes;
        // Checked before anything is logged, which shows that rotation happens in the constructor.
        EXPECT_EQ(file.existsAsFile(), !rotated) << size;
        logger.logMessage("hello");
        EXPECT_TRUE(file.loadFileAsString().endsWith("hello\n"));
        // The file that was kept now exceeds the limit by the new line and still stays, so logging
        // one message does not rotate it.
        EXPECT_EQ(file.getSize() > QueltoLogger::rotationSizeBytes, !rotated) << size;
        EXPECT_EQ(scratch.folder.getNumberOfChildFiles(juce::File::findFiles, "engine.log.*"),
                  rotated ? 1 : 0);
        file.deleteFile();
    }
}

TEST(QueltoLogger, LinesFromManyThreadsArriveWhole)
{
    ScratchFolder scratch;
    QueltoLogger logger(scratch.folder.getChildFile("engine.log"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < 50; ++i)
                logger.logMessage("[Test] line " + juce::String(t) + "-" + juce::String(i));
        });
    for (auto& writer : writers)
        writer.join();
    juce::StringArray lines;
    lines.addLines(logger.getLogFile().loadFileAsString());
    lines.removeEmptyStrings();
    // Four threads write 50 lines each. Lines that ran together would change this count or fail
    // the prefix check below.
    ASSERT_EQ(lines.size(), 200);
    for (auto& line : lines)
        EXPECT_TRUE(line.startsWith("[") && line.contains("] [Test] line ")) << line;
    // Unnamed threads carry their kernel id.
    EXPECT_TRUE(lines[0].contains("[tid") || lines[0].contains("] ["));
}

TEST(Names, PlainNamesOnly)
{
    for (auto* name : {"Jam 1", "~", "a.b", "..."})
        EXPECT_TRUE(quelto::util::isPlainName(name)) << name;
    for (auto* name : {"", ".", "..", "a/b", "a\\b", "line\nfeed"})
        EXPECT_FALSE(quelto::util::isPlainName(name)) << name;

    const juce::File folder("/tmp/quelto-names");
    // JUCE reads a leading "~" as the home directory, so childNamed has to treat it as a literal
    // name to stay within the folder.
    EXPECT_EQ(quelto::util::childNamed(folder, "~").getFullPathName(), "/tmp/quelto-names/~");
}

TEST(ReadFileWithTimeout, ReadsWholeFilesAndReportsMissingOnes)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("scene.json");
    file.replaceWithText("{}");
    const auto read = quelto::util::readFileWithTimeout(file, 250);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.data.toString(), "{}");
    const auto missing = quelto::util::readFileWithTimeout(scratch.folder.getChildFile("none"), 250);
    // A missing file is a failure but not a timeout, so callers can tell the two apart.
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.timedOut);
}

// A remembered read never gives old content: not after a rewrite in place of the same size, nor after a
// replacement through a temporary file, nor once the file is gone.
TEST(ReadFileRemembered, GivesTheFilesPresentContentWhicheverWayItChanged)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("scene.json");
    const auto readNow = [&] { return quelto::util::readFileRemembered(file, 250); };
    file.replaceWithText(R"({"a":1})");
    EXPECT_EQ(readNow().data.toString(), R"({"a":1})");
    // Reading again without a change must give the same content.
    EXPECT_EQ(readNow().data.toString(), R"({"a":1})");

    {
        juce::FileOutputStream inPlace(file);
        ASSERT_TRUE(inPlace.openedOk());
        // The stream opens at the end of an existing file, so without this the text would be
        // appended. Both texts are 7 bytes long, so the file size does not reveal the change.
        inPlace.setPosition(0);
        inPlace.writeText(R"({"a":2})", false, false, nullptr);
    }
    EXPECT_EQ(readNow().data.toString(), R"({"a":2})");

    file.replaceWithText(R"({"a":3})"); // through a temporary file
    EXPECT_EQ(readNow().data.toString(), R"({"a":3})");

    file.deleteFile();
    const auto gone = readNow();
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.data.getSize(), 0u);
}
