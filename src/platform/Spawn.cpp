/*
 * Starts other programs through posix_spawnp in two ways. runProgram gives the child the write end
 * of a pipe as its standard output, then drains the pipe and waits for the exit against one
 * deadline, killing the child when time runs out or the caller's stop function says so.
 * launchProgram ties all three standard streams to /dev/null, returns at once and leaves the pid
 * in a mutex-guarded list that the next launch sweeps. In both, the argument strings must outlive
 * the spawn call, since argv only points into them.
 */
#include "platform/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quelto::platform
{
namespace
{
// How long a wait for the program's output goes without asking whether to stop.
constexpr std::chrono::milliseconds stopPollInterval{50};

// argv for posix_spawn: pointers into `arguments`, which must outlive the call.
std::vector<char*> makeArgv(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawnp finds the end of the list by this null entry.
    argv.push_back(nullptr);
    return argv;
}

// The children of launchProgram not yet reaped. Each launch reaps those that have ended since, so none
// stays a zombie beyond the next launch, and no thread waits for them.
struct LaunchedChildren
{
    std::mutex mutex;
    std::vector<pid_t> running;

    void add(pid_t pid)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        reapEnded();
        running.push_back(pid);
    }

private:
    // Call with the mutex held. WNOHANG makes each check return at once: 0 means that the child
    // still runs and stays listed.
    void reapEnded()
    {
        std::erase_if(running, [](pid_t pid) {
            int status = 0;
            pid_t reaped = 0;
            while ((reaped = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR)
            {
            }
            return reaped != 0; // ended and reaped now, or reaped by someone else already
        });
    }
};

LaunchedChildren& launchedChildren()
{
    static LaunchedChildren children;
    return children;
}

std::vector<std::string> toStrings(const juce::StringArray& arguments)
{
    std::vector<std::string> strings;
    for (auto& argument : arguments)
        strings.push_back(argument.toStdString());
    return strings;
}

// A program that calls exit(3) gives 3, one ended by a signal gives -1. An exit status lies in
// 0..255, so -1 cannot be mistaken for one.
int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads everything the child writes until it closes the pipe, the deadline passes or `stop` says so.
bool drainUntil(int fd, juce::MemoryBlock& output, std::chrono::steady_clock::time_point deadline,
                const std::function<bool()>& stop)
{
    char chunk[4096];
    for (;;)
    {
        // The cast rounds towards zero, so less than a whole millisecond left counts as no time
        // left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (stop && stop()))
            return false;
        pollfd descriptor{fd, POLLIN, 0};
        // With a stop function and 120 ms left, the polls last about 50, 50 and 20 ms. The first
        // two time out with time to spare and go round again to ask it; the last used up all that
        // was left and ends the reading.
        const auto wait = stop ? std::min(left, stopPollInterval) : left;
        const int ready = poll(&descriptor, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && wait < left)
            continue; // only the stop's turn to be asked
        if (ready <= 0)
            return ready == 0 ? false : true;
        const auto count = read(fd, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero bytes mean that every copy of the write end is closed, including those that the
        // child handed on to its own children.
        if (count <= 0)
            return true;
        output.append(chunk, static_cast<size_t>(count));
    }
}

bool waitUntil(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline,
               const std::function<bool()>& stop)
{
    for (;;)
    {
        const auto result = waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return true;
        if (result < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= deadline || (stop && stop()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace

std::optional<ProgramResult> runProgram(const juce::StringArray& arguments, std::chrono::milliseconds timeout,
                                        const std::function<bool()>& stop)
{
    if (arguments.isEmpty())
        return std::nullopt;

    int pipeEnds[2];
    // Close-on-exec keeps a program started meanwhile by another thread from inheriting the write
    // end and holding the pipe open. The copy that dup2 makes for the child's standard output does
    // not carry the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    const auto strings = toStrings(arguments);
    auto argv = makeArgv(strings);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to go before reading, or the pipe would never report its end.
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        return std::nullopt;
    }

    ProgramResult result;
    // One deadline covers both phases: with a timeout of 1000 ms, a program that closes its output
    // after 700 ms has 300 ms left to exit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool drained = drainUntil(pipeEnds[0], result.output, deadline, stop);
    close(pipeEnds[0]);

    int status = 0;
    // A closed pipe does not prove that the program has ended, hence the second wait. After a
    // kill, the blocking waitpid collects the child so that it leaves no zombie, and the output
    // read so far is still returned.
    if (!drained || !waitUntil(pid, status, deadline, stop))
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.timedOut = true;
        return result;
    }
    result.exitCode = exitCodeOf(status);
    return result;
}

bool launchProgram(const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;
    const auto strings = toStrings(arguments);
    auto argv = makeArgv(strings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;

    launchedChildren().add(pid);
    return true;
}

bool openWithDefaultApplication(const juce::String& urlOrPath)
{
    // True says only that xdg-open was started, not that it managed to open anything.
    return urlOrPath.isNotEmpty() && launchProgram({"xdg-open", urlOrPath});
}

juce::File findExecutable(const juce::String& name, const juce::Array<juce::File>& candidates)
{
    // The file test is needed beside access, because X_OK also succeeds on a folder that may be
    // entered.
    for (auto& candidate : candidates)
        if (candidate.existsAsFile() && access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;

    auto path = juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {});
    for (auto& folder : path)
    {
        // An empty entry, as in /usr/bin::/bin, stands for the current folder in a shell; here it
        // is passed over.
        if (folder.isEmpty())
            continue;
        const juce::File candidate = juce::File(folder).getChildFile(name);
        if (candidate.existsAsFile() && access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}
} // namespace quelto::platform
