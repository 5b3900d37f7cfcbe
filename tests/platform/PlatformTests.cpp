/*
 * Runs the platform helpers against real files and real child processes, so it relies on a Unix
 * system with /proc and the usual printf, false, true, sleep and yes programs. The file test makes
 * three kinds of replacement on one target in turn, and each later check depends on the content
 * the earlier calls left. The process tests tell apart a program that could not start, one that
 * ran and failed, and one that was stopped.
 */
#include "platform/SafeFile.h"
#include "platform/Spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile("quelto-platform");
    ScratchFolder() { folder.createDirectory(); }
    // Runs on early return too, so a failed ASSERT leaves no folder behind.
    ~ScratchFolder() { folder.deleteRecursively(); }
};
} // namespace

TEST(SafeFile, ReplacesWholeOrNotAtAll)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile("manifest.json");
    ASSERT_TRUE(quelto::platform::replaceFileSafely(target, juce::String("first")).wasOk());
    ASSERT_TRUE(quelto::platform::replaceFileSafely(target, juce::String("second")).wasOk());
    EXPECT_EQ(target.loadFileAsString(), "second");

    // The writer puts "half" on disk and then reports failure through `&& false`, so the target
    // must survive a temporary that already has content.
    const auto failed = quelto::platform::replaceFileSafely(
        target, [](const juce::File& temporary) { return temporary.replaceWithText("half") && false; });
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(target.loadFileAsString(), "second");

    const auto rejected = quelto::platform::replaceFileSafely(
        target, [](const juce::File& temporary) { return temporary.replaceWithText("bad"); },
        [](const juce::File&) { return false; });
    EXPECT_TRUE(rejected.failed());
    EXPECT_EQ(target.loadFileAsString(), "second");
    // The one entry is manifest.json itself: neither failed call may leave its temporary beside
    // it.
    EXPECT_EQ(scratch.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(Spawn, ArgumentsNeverReachAShell)
{
    // A shell would turn `$(echo injected)` into "injected" and split the text at the semicolon;
    // printf must get it as one literal argument.
    const auto result =
        quelto::platform::runProgram({"printf", "%s", "$(echo injected);`id`"}, std::chrono::seconds(5));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->output.toString(), "$(echo injected);`id`");
}

TEST(Spawn, ReportsFailureAndTimeOut)
{
    EXPECT_FALSE(quelto::platform::runProgram({"/nonexistent/program"}, std::chrono::seconds(1)).has_value());
    const auto failing = quelto::platform::runProgram({"false"}, std::chrono::seconds(5));
    ASSERT_TRUE(failing.has_value());
    EXPECT_NE(failing->exitCode, 0);
    const auto slow = quelto::platform::runProgram({"sleep", "5"}, std::chrono::milliseconds(100));
    ASSERT_TRUE(slow.has_value());
    EXPECT_TRUE(slow->timedOut);

    // Told to stop, a program is killed long before its deadline, whether it is still writing or not.
    for (const auto& program : {juce::StringArray{"sleep", "600"}, juce::StringArray{"yes"}})
    {
        const auto asked = juce::Time::getMillisecondCounter();
        // The callback is polled while the program runs, and a stop it asks for is reported as
        // `timedOut`, just like a passed deadline.
        const auto stopped = quelto::platform::runProgram(program, std::chrono::minutes(10), [&] {
            return juce::Time::getMillisecondCounter() - asked > 100;
        });
        ASSERT_TRUE(stopped.has_value()) << program[0];
        EXPECT_TRUE(stopped->timedOut) << program[0];
        EXPECT_LT(juce::Time::getMillisecondCounter() - asked, 60000u) << program[0];
    }
}

// A launched program is left to run, and reaped by the next launch once it has ended, with no thread
// kept waiting for it.
TEST(Spawn, LaunchedProgramsDoNotPileUpAsZombies)
{
    const auto zombieChildren = [] {
        int zombies = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
             process.increment(error))
        {
            std::ifstream stat(process->path() / "stat");
            std::string line, state;
            int parent = 0;
            // The program name stands in parentheses and may itself hold spaces or a ')', so the
            // fields are read after the last one. A process that vanished meanwhile gives no line
            // and isn't counted.
            if (std::getline(stat, line) && line.rfind(')') != std::string::npos)
                std::istringstream(line.substr(line.rfind(')') + 1)) >> state >> parent;
            if (state == "Z" && parent == int(getpid()))
                ++zombies;
        }
        return zombies;
    };
    EXPECT_FALSE(quelto::platform::launchProgram({"/nonexistent/program"}));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(quelto::platform::launchProgram({"true"}));
        const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
        while (zombieChildren() != 1 && juce::Time::getMillisecondCounter() < giveUp)
            juce::Thread::sleep(5);
        // Without reaping, the second launch would already leave two.
        ASSERT_EQ(zombieChildren(), 1) << "launch " << i; // the one just ended, and none before it
    }
}
