/*
 * Runs one job of the test program in a second copy of itself. Jobs enter a map by name during
 * static initialisation, childCommand builds the command line that names one, and runChildRole in
 * the started copy looks it up and runs it. RunningChild holds the parent's side: the process id
 * and the read end of a pipe joined to the child's standard output.
 */
#include "ChildRole.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quelto::test
{
namespace
{
constexpr const char* roleFlag = "--child-role";

std::map<std::string, ChildRole::Job>& roles()
{
    // A function-local static exists from the first call on, so ChildRole objects can register
    // before main whatever order their source files are initialised in.
    static std::map<std::string, ChildRole::Job> registered;
    return registered;
}
} // namespace

ChildRole::ChildRole(const char* name, Job job)
{
    roles()[name] = job;
}

juce::StringArray childCommand(const char* name)
{
    jassert(roles().count(name) == 1);
    return {juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(), roleFlag,
            name};
}

RunningChild::RunningChild(const juce::StringArray& command)
{
    int ends[2];
    if (command.isEmpty() || pipe2(ends, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 stays open across exec, while the original pipe ends close there
    // because of O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> strings;
    for (const auto& argument : command)
        strings.push_back(argument.toStdString());
    // argv points into `strings`, so the pointers are taken after the last push_back, which could
    // have moved the texts.
    std::vector<char*> argv;
    for (auto& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t started = 0;
    if (posix_spawnp(&started, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        pid = started;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read returns 0 once the child's side is gone; left open,
    // it would keep the pipe alive.
    close(ends[1]);
    pipe = ends[0];
}

RunningChild::~RunningChild()
{
    kill();
    if (pipe >= 0)
        close(pipe);
}

bool RunningChild::waitForLine(const juce::String& line, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        juce::StringArray lines; // the whole lines so far
        if (output.containsChar('\n'))
            lines.addLines(output.upToLastOccurrenceOf("\n", false, false));
        // linesSeen lasts between calls, so a line is matched once and the next call goes on after
        // it.
        for (; linesSeen < lines.size(); ++linesSeen)
            if (lines[linesSeen] == line)
            {
                ++linesSeen;
                return true;
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipe, POLLIN, 0};
        if (pid <= 0 || left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0)
            return false;
        char bytes[4096];
        const auto got = read(pipe, bytes, sizeof(bytes));
        if (got <= 0)
            return false; // the child closed its output: it ended
        output += juce::String::fromUTF8(bytes, int(got));
    }
}

bool RunningChild::kill()
{
    if (pid <= 0)
        return false;
    int status = 0;
    const bool running = waitpid(pid, &status, WNOHANG) == 0;
    if (running)
    {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Forgetting the id keeps a second call, such as the destructor's, from signalling a process
    // that has since been given the same number.
    pid = -1;
    return running;
}

std::optional<int> runChildRole(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], roleFlag) != 0)
        return std::nullopt;
    const auto role = roles().find(argv[2]);
    if (role == roles().end())
    {
        std::cerr << "no child role named " << argv[2] << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    return role->second();
}
} // namespace quelto::test
