#include "plugin/QueltoAudioProcessor.h"
#include "support/CommandMutator.h"
#include "support/MessageLoop.h"

#include "WsTestClient.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int serverPort = 3456;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numClients = 6;
constexpr auto runLength = 20s;
constexpr auto runLimit = 150s;
constexpr uint32_t seed = 20261229;
// The longest a client may wait for the message thread before it counts as stalled. ThreadSanitizer runs
// the message thread's work, such as making a player's four-minute history, five to fifteen times slower,
// so there its waits reach 10 to 20 s without anything being stuck.
#ifdef __SANITIZE_THREAD__
constexpr auto messageThreadStall = 40s;
#else
constexpr auto messageThreadStall = 10s;
#endif

// A display of its own for the editor's windows, with a window manager as a host's desktop has, when the
// machine has a virtual X server. Its number lies well away from display 0, where programs without a
// display would look. Neither program inherits the test's output, which the test runner waits on, nor
// writes into the test's home. It lasts until the program exits, after the framework has closed its
// connection.
class VirtualDisplay
{
public:
    static const VirtualDisplay& instance()
    {
        static const VirtualDisplay display;
        return display;
    }
    bool isUp() const { return server > 0; }

private:
    VirtualDisplay()
    {
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty())
            return;
        juce::Random random;
        for (int attempt = 0; attempt < 5 && server <= 0; ++attempt)
        {
            const auto display = ":" + std::to_string(300 + random.nextInt(200));
            server = spawn({"Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            if (server > 0 && !waitForSocket(display))
                stop(std::exchange(server, -1));
            else if (server > 0)
                setenv("DISPLAY", display.c_str(), 1);
        }
        if (server > 0)
            windowManager =
                spawn({"openbox"}, {"XDG_CACHE_HOME=" + settings.getFullPathName().toStdString(),
                                    "XDG_CONFIG_HOME=" + settings.getFullPathName().toStdString()});
    }
    ~VirtualDisplay()
    {
        stop(windowManager);
        stop(server);
        settings.deleteRecursively();
    }

    bool waitForSocket(const std::string& display) const
    {
        const juce::File socket("/tmp/.X11-unix/X" + display.substr(1));
        for (int i = 0; i < 100; ++i)
        {
            if (socket.exists())
                return true;
            if (waitpid(server, nullptr, WNOHANG) == server)
                return false; // the number was taken
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static pid_t spawn(std::vector<const char*> arguments,
                       const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<char*> environment;
        for (const auto& entry : extraEnvironment)
            environment.push_back(const_cast<char*>(entry.c_str()));
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.push_back(*entry);
        environment.push_back(nullptr);
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, arguments[0], &quiet, nullptr, const_cast<char**>(arguments.data()),
                         environment.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&quiet);
        return pid;
    }

    static void stop(pid_t pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM); // a terminated server removes its socket and lock file
        waitpid(pid, nullptr, 0);
    }

    const juce::File settings{juce::File::createTempFile("display-settings")};
    pid_t server = -1, windowManager = -1;
};

// The factory kits and patches where a downloaded pack would lie, so that kit and patch changes find files.
void installFactorySounds(const juce::File& documents)
{
    const juce::File factory(QUELTO_FACTORY_SOUNDS);
    for (auto folder : {"drums", "multisamples"})
        factory.getChildFile(folder).copyDirectoryTo(documents.getChildFile(folder));
}

// The host's transport: playing from the start, advanced by the audio thread that reads it.
class RunningPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setTimeInSamples(samples);
        info.setPpqPosition(double(samples) / sampleRate * 2.0);
        return info;
    }
    int64_t samples = 0;
};

// Valid commands that make jams, players, kits and takes come and go, on a few names so that they collide.
std::string comeAndGoCommand(quelto::test::Mutator& m)
{
    const auto jam = [&] { return "\"Fuzz Jam " + std::to_string(m.upTo(4)) + "\""; };
    const auto player = [&] { return std::to_string(1 + m.upTo(numClients)); };
    const char* const kits[] = {"Electronic", "Acoustic", "Out There"};
    const char* const patches[][2] = {{"synth", "Velvet Pad"},
                                      {"synth", "Glass Keys"},
                                      {"synth", "Bright Lead"},
                                      {"bass", "Grit Bass"},
                                      {"bass", "Round Bass"}};
    const auto command = [](const std::string& type, const std::string& fields = {}) {
        return "{\"type\":\"" + type + "\"" + (fields.empty() ? "" : "," + fields) + "}";
    };
    switch (m.upTo(24))
    {
    case 0:
    case 1:
        return command("CREATE_JAM", "\"name\":" + jam() + ",\"emoji\":\"\xf0\x9f\x8e\xb8\"");
    case 2:
    case 3:
        return command("LOAD_JAM", "\"jamId\":" + jam());
    case 4:
        return command("TRASH_JAM", "\"jamId\":" + jam());
    case 5:
        return command("RESTORE_JAM", "\"jamId\":" + jam());
    case 6:
        return command("RENAME_JAM", "\"jamId\":" + jam() + ",\"name\":" + jam());
    case 7:
        return command("LEAVE_JAM");
    case 8:
        return command("ADD_PLAYER", "\"color\":\"#e0a030\",\"emoji\":\"\xf0\x9f\xa5\x81\"");
    case 9:
        return command("REMOVE_PLAYER", "\"playerId\":" + player());
    case 10:
        return command("RESET_PLAYERS");
    case 11:
        return command("DRUM_PRESET", "\"name\":\"" + std::string(kits[m.upTo(3)]) + "\"");
    case 12:
        return command("DRUM_RANDOMIZE");
    case 13:
        return command(m.upTo(2) == 0 ? "DRUM_UNDO" : "DRUM_REDO");
    case 14:
        return command("DRUM_SET_SAMPLE", "\"slot\":" + std::to_string(m.upTo(16)) +
                                              ",\"sampleIndex\":" + std::to_string(m.upTo(4)));
    case 15:
        return command("DRUM_TRIGGER", "\"slot\":" + std::to_string(m.upTo(16)) + ",\"velocity\":0.9");
    case 16:
    {
        const auto& patch = patches[m.upTo(5)];
        return command("MULTI_LOAD",
                       "\"target\":\"" + std::string(patch[0]) + "\",\"patchName\":\"" + patch[1] + "\"");
    }
    case 17:
        return command("DOWNLOAD_SOUND_PACK");
    case 18:
        return command("START_FIRST_LOOP_RECORD", "\"playerId\":" + player());
    case 19:
        return command("STOP_FIRST_LOOP_RECORD", "\"playerId\":" + player());
    case 20:
        return command("NEW_RIFF", "\"playerId\":" + player());
    case 21:
        return command("TRIGGER_SECTION",
                       "\"bars\":" + std::to_string(1 << m.upTo(3)) + ",\"playerId\":" + player());
    case 22:
        return command(m.upTo(2) == 0 ? "SAVE_SCENE" : "LOAD_SCENE", "\"name\":\"fuzz\"");
    default:
        return command("PLAYER_CONNECTED", "\"playerId\":" + player());
    }
}

// One player's phone: joins, sends a seeded mix of valid and mutated commands while reading what comes
// back, leaves, and after a while joins again.
struct Phone
{
    std::atomic<int> connections{0};
    std::atomic<int> sent{0};

    // A phone sends in bursts and between them waits until the instrument has run what it sent, as a real
    // one waits for the updates its touches bring: `backlog` counts the commands taken in and not yet run,
    // and a probe posted behind them returns once the steps they posted have run too. The framework's
    // message thread runs its queue until it is empty before it turns to anything else, so a queue that
    // never empties would starve the editor's windows, and a slow (sanitised) build would meet an ever
    // longer queue instead of the same run.
    Clock::duration longestWait{};

    void play(uint32_t phoneSeed, const std::atomic<bool>& stop, const std::atomic<int>& backlog)
    {
        quelto::test::Mutator m(phoneSeed);
        const auto waitForTheInstrument = [&] {
            const auto started = Clock::now();
            while (backlog.load() > 0 && !stop)
                std::this_thread::sleep_for(2ms);
            auto answered = std::make_shared<std::atomic<bool>>(false);
            juce::MessageManager::callAsync([answered] { *answered = true; });
            while (!*answered && !stop)
                std::this_thread::sleep_for(2ms);
            longestWait = std::max(longestWait, Clock::now() - started);
        };
        while (!stop)
        {
            WsTestClient client;
            if (!client.connect(serverPort))
            {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            ++connections;
            for (int commands = 20 + m.upTo(200), burst = 0; commands > 0 && !stop; --commands, ++sent)
            {
                if (--burst < 0)
                {
                    waitForTheInstrument();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5 + m.upTo(35)));
                    burst = m.upTo(8);
                }
                client.sendFrame(m.upTo(3) == 0 ? m.command() : comeAndGoCommand(m));
                while (client.readFrame(0).has_value())
                {
                }
            }
            client.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(m.upTo(400)));
        }
    }
};

// A host's audio thread: real-time blocks of a plucked tone on every input, every output checked.
struct AudioThread
{
    std::atomic<bool> stop{false};
    int64_t blocks = 0, nonFinite = 0;
    Clock::duration longestBlock{};

    void run(QueltoAudioProcessor& processor, RunningPlayHead& playHead)
    {
        const int channels =
            std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> io(channels, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(blockSize / sampleRate));
        auto due = Clock::now();
        while (!stop)
        {
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < blockSize; ++k)
                {
                    const auto t = double(playHead.samples + k) / sampleRate;
                    const auto sinceOnset = std::fmod(t, 0.5);
                    io.setSample(
                        c, k,
                        float(0.3 * std::exp(-6.0 * sinceOnset) *
                              std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * (c / 2 + 1) * t)));
                }
            midi.clear();
            const auto started = Clock::now();
            processor.processBlock(io, midi);
            longestBlock = std::max(longestBlock, Clock::now() - started);
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < blockSize; ++k)
                    nonFinite += std::isfinite(io.getSample(c, k)) ? 0 : 1;
            playHead.samples += blockSize;
            ++blocks;
            due += period;
            if (due < Clock::now())
                due = Clock::now(); // fell behind: carry on without catching up in a burst
            std::this_thread::sleep_until(due);
        }
    }
};
} // namespace

// While a host's audio thread runs, six players' phones come and go, each sending valid and mutated commands
// that create, load, rename, trash and restore jams, add and remove players, change, randomise and download
// kits and patches and capture takes, and the editor opens and closes on the message thread. Nothing crashes,
// hangs or races, the output stays finite and nothing is written outside the instrument's folders.
TEST(CommandFuzz, JamsPlayersKitsAndTheEditorComeAndGoWhileSixClientsSendCommands)
{
    const juce::File home(juce::SystemStats::getEnvironmentVariable("HOME", {}));
    ASSERT_TRUE(home.isDirectory());
    installFactorySounds(home.getChildFile("Documents").getChildFile("Quelto"));
    const auto before = quelto::test::filesUnder(home);
    const auto& display = VirtualDisplay::instance();
    {
        QueltoAudioProcessor processor;
        ASSERT_TRUE(processor.isPrimary());
        RunningPlayHead playHead;
        processor.setPlayHead(&playHead);
        processor.prepareToPlay(sampleRate, blockSize);

        AudioThread audio;
        std::thread audioThread([&] { audio.run(processor, playHead); });
        std::atomic<bool> phonesStop{false};
        std::vector<Phone> phones(numClients);
        std::vector<std::thread> phoneThreads;
        for (int i = 0; i < numClients; ++i)
            phoneThreads.emplace_back([&, i] {
                phones[size_t(i)].play(seed + uint32_t(i), phonesStop, processor.getServer().dispatchBacklog);
            });

        quelto::test::Mutator editorTimes(seed - 1);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        int editorsOpened = 0;
        auto nextEditorChange = Clock::now();
        // At least the run's length, and on until the phones and the editor have done their share, which a
        // sanitised build takes longer for; never past the run's limit.
        const auto started = Clock::now();
        const auto doneEnough = [&] {
            int connections = 0, sent = 0;
            for (const auto& phone : phones)
            {
                connections += phone.connections;
                sent += phone.sent;
            }
            return connections > 2 * numClients && sent > 1000 && editorsOpened >= 5;
        };
        while (Clock::now() < started + runLimit && (Clock::now() < started + runLength || !doneEnough()))
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            if (Clock::now() < nextEditorChange)
                continue;
            if (editor != nullptr)
                editor.reset();
            else
            {
                editor.reset(processor.createEditorIfNeeded());
                ASSERT_NE(editor, nullptr);
                ++editorsOpened;
                if (display.isUp())
                {
                    editor->addToDesktop(0);
                    editor->setVisible(true);
                }
            }
            nextEditorChange = Clock::now() + std::chrono::milliseconds(100 + editorTimes.upTo(900));
        }
        editor.reset();
        phonesStop = true;
        for (auto& thread : phoneThreads)
            thread.join();

        // Still answering: a player who joins now is sent the whole state.
        std::atomic<bool> answered{false}, lateJoinDone{false};
        std::thread lateJoin([&] {
            WsTestClient client;
            answered = client.connect(serverPort) && client.readUntil("\"type\"", 15000).has_value();
            client.close();
            lateJoinDone = true;
        });
        quelto::test::pumpMessagesUntil([&] { return lateJoinDone.load(); }, 30000);
        lateJoin.join();
        EXPECT_TRUE(answered) << "a player joining after the run was not sent the state";
        audio.stop = true;
        audioThread.join();
        processor.releaseResources();
        processor.setPlayHead(nullptr);

        int connections = 0, sent = 0;
        Clock::duration longestWait{};
        for (const auto& phone : phones)
        {
            connections += phone.connections;
            sent += phone.sent;
            longestWait = std::max(longestWait, phone.longestWait);
        }
        EXPECT_EQ(audio.nonFinite, 0) << "over " << audio.blocks << " blocks";
        EXPECT_LT(audio.longestBlock, 2s) << "the audio thread stalled";
        EXPECT_LT(longestWait, messageThreadStall) << "the message thread stalled";
        EXPECT_GT(connections, 2 * numClients) << "players came and went";
        EXPECT_GT(sent, 1000);
        EXPECT_GE(editorsOpened, 5);
        std::cout << sent << " commands from " << connections << " connections, " << editorsOpened
                  << " editors opened" << (display.isUp() ? " on a display" : "") << ", " << audio.blocks
                  << " blocks, the longest "
                  << std::chrono::duration<double, std::milli>(audio.longestBlock).count()
                  << " ms, the longest wait for the message thread "
                  << std::chrono::duration<double>(longestWait).count() << " s\n";
    }
    for (const auto& path : quelto::test::strayFilesUnder(home, before))
        if (!path.startsWith(".cache/dconf/")) // the desktop toolkit's settings store, not the instrument's
            ADD_FAILURE() << "written outside the instrument's folders: " << path;
}
