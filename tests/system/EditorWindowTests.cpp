#include "support/MessageLoop.h"
#include "support/OfflineHost.h"

#include "WsTestClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The editor's window on a real display: in a host and in the standalone application it loads the client
// from the instance's own server, which then joins as player 1. These run under editor-window.sh, which
// provides the display and a window manager; without a display they are skipped.

extern char** environ;

namespace
{
constexpr int firstPort = 3456;
constexpr int closeOpcode = 8;
constexpr int joinTimeoutMs = 60000;

bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty();
}

// The whole screen as the display server holds it, web view included.
juce::Image captureScreen()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                             AllPlanes, ZPixmap);
    juce::Image image;
    if (shot != nullptr)
    {
        image = juce::Image(juce::Image::RGB, attributes.width, attributes.height, false);
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel(shot, x, y);
                pixels.setPixelColour(x, y,
                                      juce::Colour(juce::uint8((p & shot->red_mask) >> 16),
                                                   juce::uint8((p & shot->green_mask) >> 8),
                                                   juce::uint8(p & shot->blue_mask)));
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

// Kept where the environment says, for a person to look at; the test itself checks that the window's
// area holds a drawn page rather than one flat colour.
void checkAndKeep(const juce::Image& screen, juce::Rectangle<int> window, const juce::String& name)
{
    ASSERT_TRUE(screen.isValid());
    if (const auto folder = juce::SystemStats::getEnvironmentVariable("QUELTO_UI_SNAPSHOTS", {});
        folder.isNotEmpty())
    {
        const auto file = juce::File(folder).getChildFile(name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(screen, out);
    }
    std::set<juce::uint32> colours;
    const auto area = window.getIntersection(screen.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y += 3)
        for (int x = area.getX(); x < area.getRight(); x += 3)
            colours.insert(screen.getPixelAt(x, y).getARGB());
    EXPECT_GT(colours.size(), 50u) << name << ": the window shows no page";
}

// A bare client of the instance, connected before the page loads, that waits (running the message thread
// meanwhile) until the server tells of a player joining; returns the players it heard of. A connection that
// the server closes, as it does before its commands are attached, is made again.
std::set<int> waitForJoin(const std::function<void()>& meanwhile)
{
    constexpr juce::uint32 stateWaitMs = 1000;
    const auto deadline = juce::Time::getMillisecondCounter() + joinTimeoutMs;
    WsTestClient watcher;
    bool connected = false, ready = false;
    juce::uint32 connectedAt = 0;
    std::set<int> players;
    while (players.empty() && juce::Time::getMillisecondCounter() < deadline)
    {
        meanwhile();
        if (!connected)
        {
            connected = watcher.connect(firstPort);
            connectedAt = juce::Time::getMillisecondCounter();
            if (!connected)
                watcher.close();
            continue;
        }
        while (const auto frame = watcher.readFrame(2))
        {
            if (frame->opcode == closeOpcode)
            {
                watcher.close();
                connected = ready = false;
                break;
            }
            const auto message = juce::JSON::parse(juce::String(frame->payload));
            const auto type = message["type"].toString();
            ready = ready || type == "STATE_FULL";
            if (type == "PLAYER_JOINED")
                players.insert(int(message["playerId"]));
        }
        if (connected && !ready && juce::Time::getMillisecondCounter() - connectedAt > stateWaitMs)
        {
            watcher.close();
            connected = false;
        }
    }
    return players;
}

// Lets the page draw after it joined.
void settle(const std::function<void()>& meanwhile, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(ms);
    while (juce::Time::getMillisecondCounter() < end)
        meanwhile();
}
} // namespace

namespace
{
// Loads the built plug-in, plays it and opens its editor in a window, as a host does, then closes and
// unloads it all.
void showEditorInAHost()
{
    quelto::test::OfflineHost host;
    ASSERT_TRUE(host.isLoaded()) << host.getError();
    constexpr int block = 512;
    host.prepare(48000.0, block);
    host.transport.playing = true;
    juce::AudioBuffer<float> io(16, block);
    juce::MidiBuffer midi;
    // Audio keeps running while the window opens and the page loads, as in a host.
    const auto meanwhile = [&] {
        io.clear();
        host.processBlock(io, midi);
        quelto::test::pumpMessages(10);
    };

    auto* editor = host.getPlugin().createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    {
        juce::DocumentWindow window("Quelto in a host", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar(true);
        window.setContentNonOwned(editor, true);
        window.setTopLeftPosition(20, 20);
        window.setVisible(true);

        EXPECT_EQ(waitForJoin(meanwhile), std::set<int>{1});
        settle(meanwhile, 3000);
        checkAndKeep(captureScreen(), window.getScreenBounds(), "editor-in-host");
        window.clearContentComponent();
    }
    host.getPlugin().editorBeingDeleted(editor);
    delete editor;
    quelto::test::pumpMessages(100);
}
} // namespace

TEST(EditorWindow, InAHostTheEditorShowsTheClientJoinedAsPlayerOne)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display and a window manager (editor-window.sh)";
    showEditorInAHost();
    // A host goes on after it unloads the plug-in: nothing that the web view loaded may still run.
    quelto::test::pumpMessages(3000);
}

TEST(EditorWindow, TheStandaloneWindowShowsTheClientJoinedAsPlayerOne)
{
    const auto app = juce::SystemStats::getEnvironmentVariable("QUELTO_STANDALONE", {});
    if (!haveDisplay() || app.isEmpty())
        GTEST_SKIP() << "needs a display and the standalone application (editor-window.sh)";

    // In a process group of its own, so that its web view's child ends with it whatever happens.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string path = app.toStdString();
    char* arguments[] = {path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, &attributes, arguments, environ), 0);
    posix_spawnattr_destroy(&attributes);

    const auto meanwhile = [] { quelto::test::pumpMessages(10); };
    EXPECT_EQ(waitForJoin(meanwhile), std::set<int>{1});
    settle(meanwhile, 3000);
    checkAndKeep(captureScreen(), {0, 0, 1280, 1024}, "standalone-window");

    kill(-pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        quelto::test::pumpMessages(100);
    if (waitpid(pid, &status, WNOHANG) == 0)
    {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the standalone application outlived SIGTERM by 10 s";
    }
    kill(-pid, SIGKILL); // anything of its group still left
}
