// Latencies and memory of a session, with the built plug-in in a small host and driven over its socket as a
// player's phone drives it: how long a section capture takes to sound, how long a large jam takes to open,
// and how much memory six players hold after many captures. A benchmark, not a test; run it in a scratch
// home with a network of its own (scripts/bench does).

#include "WsTestClient.h"

#include "engine/QueltoAudioEngine.h"
#include "session/LayerIdentity.h"
#include "session/SessionManager.h"
#include "support/MessageLoop.h"
#include "support/OfflineHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr int port = 3456;
constexpr double barSeconds = 2.0; // 120 bpm, four beats
constexpr double newTone = 2000.0; // the tone of the take whose arrival is timed; the others stay lower
constexpr double jamTone = 3000.0; // likewise, for the newest riff of the jam that is opened
constexpr float heardAbove = 0.02f;
constexpr double mebibyte = 1024.0 * 1024.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

double residentMebibytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// What the heap holds in live blocks, and what it keeps free but resident, over all of its arenas.
std::string heapFigures()
{
    const auto heap = mallinfo2();
    const double inUse = double(heap.uordblks + heap.hblkhd) / mebibyte;
    const double free = double(heap.fordblks) / mebibyte;
    return std::to_string(int(inUse)) + "/" + std::to_string(int(free));
}

// The amplitude of `hz` in one block of one channel (a single-bin transform).
float toneLevel(const float* x, int n, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * juce::MathConstants<double>::pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return float(2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / n);
}

// The plug-in in its host with one phone connected. Audio runs on this thread, which is also the message
// thread; `play` keeps to the audio clock in real time unless told to run ahead.
class Stage
{
public:
    bool open()
    {
        if (!host.isLoaded())
        {
            std::fprintf(stderr, "the plug-in did not load: %s\n", host.getError().toRawUTF8());
            return false;
        }
        host.prepare(rate, block);
        host.transport.playing = true;
        if (!client.connect(port))
        {
            std::fprintf(stderr, "the plug-in's server did not answer on port %d\n", port);
            return false;
        }
        return true;
    }

    void command(const std::string& json, int settleMs = 200)
    {
        client.sendFrame(json);
        quelto::test::pumpMessages(settleMs);
        drain();
    }

    // Reads and drops what the server broadcasts: a phone that stopped reading would hold up its socket.
    void drain()
    {
        char sink[65536];
        while (::recv(client.fd(), sink, sizeof(sink), MSG_DONTWAIT) > 0)
        {
        }
    }

    // Players 2 and on take the other inputs: with more than one player, every input carries the tone.
    int inputs = 1;

    // Plays `seconds` of a tone of `hz` (0: silence) into the inputs in use. With `untilHeard`, stops at the
    // first block whose output carries that tone and gives the time it took in milliseconds (negative when
    // it never came).
    double play(double seconds, double hz, bool realTime = true, double untilHeard = 0.0)
    {
        const double start = nowMs();
        const int blocks = int(seconds * rate / block);
        juce::AudioBuffer<float> buffer(16, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int i = 0; hz > 0.0 && i < block; ++i)
                buffer.setSample(0, i,
                                 0.3f * float(std::sin(2.0 * juce::MathConstants<double>::pi * hz *
                                                       double(phase++) / rate)));
            for (int c = 1; c < inputs; ++c)
                buffer.copyFrom(c, 0, buffer, 0, 0, block);
            host.processBlock(buffer, midi);
            if (untilHeard > 0.0)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    if (toneLevel(buffer.getReadPointer(c), block, untilHeard) > heardAbove)
                        return nowMs() - start;
            const double due = start + 1000.0 * (b + 1) * block / rate;
            quelto::test::pumpMessages(realTime ? std::max(0, int(due - nowMs())) : 0);
            drain();
        }
        return -1.0;
    }

private:
    quelto::test::OfflineHost host;
    WsTestClient client;
    int64_t phase = 0;
};

std::string triggerSection(int bars, int player)
{
    return R"({"type":"TRIGGER_SECTION","bars":)" + std::to_string(bars) + R"(,"playerId":)" +
           std::to_string(player) + "}";
}

void printRow(const std::string& work, const std::string& figure)
{
    std::printf("| %-70s | %-36s |\n", work.c_str(), figure.c_str());
}

// A first loop and six sections make seven layers; then a take of a new tone, a moment of silence so that
// only the new riff can carry the tone, and a section of four bars.
void sectionLatency(Stage& stage)
{
    stage.command(R"({"type":"CREATE_JAM","name":"Section Bench"})");
    stage.command(R"({"type":"SET_AUTO_BASS_CONSOLIDATE","enabled":false})");
    stage.command(R"({"type":"SET_AUTO_DRUM_CONSOLIDATE","enabled":false})");
    stage.play(1.0, 110.0);
    stage.command(R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})", 20);
    stage.play(4 * barSeconds, 110.0);
    stage.command(R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})", 20);
    for (int layer = 2; layer <= 7; ++layer)
    {
        stage.play(4 * barSeconds, 110.0 + 40.0 * layer);
        stage.command(triggerSection(4, 1), 20);
    }
    stage.play(4 * barSeconds, newTone);
    stage.play(0.05, 0.0);
    stage.command(triggerSection(4, 1), 0);
    const double ms = stage.play(5.0, 0.0, true, newTone);
    printRow("\"TRIGGER_SECTION\" of 4 bars over seven layers, until the new riff sounds",
             ms < 0.0 ? "not heard within 5 s" : std::to_string(int(ms)) + " ms");
}

// Writes a jam of `riffs` one-bar riffs, the newest of them in its own tone, as captures leave them on disk.
void writeJam(const juce::String& name, int riffs)
{
    SessionManager session;
    session.createJam(name, "");
    session.setJamName(name);
    const int samples = int(barSeconds * rate);
    for (int r = 0; r < riffs; ++r)
    {
        Riff riff;
        riff.id = juce::Uuid();
        riff.name = "Riff " + juce::String(r + 1);
        riff.bpm = 120.0;
        riff.bars = 1.0f;
        riff.sourceSampleRate = rate;
        riff.captureTime = juce::Time::currentTimeMillis() - (riffs - r) * 1000;
        const double hz = r == riffs - 1 ? jamTone : 110.0 + double(r % 7) * 20.0;
        juce::AudioBuffer<float> audio(2, samples);
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample(
                    c, i, 0.3f * float(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
        riff.layerBuffers.push_back(std::move(audio));
        riff.layers = 1;
        quelto::layer_identity::assignMissingLayerIds(riff);
        session.syncRiffToDisk(riff);
        session.saveSingleRiffManifest(riff);
    }
    // Going out of scope, the session finishes every queued save.
}

void jamOpening(Stage& stage, int riffs)
{
    writeJam("Large Jam", riffs);
    stage.command(R"({"type":"LOAD_JAM","name":"Large Jam"})", 0);
    const double ms = stage.play(10.0, 0.0, true, jamTone);
    printRow("opening a jam of " + std::to_string(riffs) + " riffs, until its newest riff sounds",
             ms < 0.0 ? "not heard within 10 s" : std::to_string(int(ms)) + " ms");
}

// Six players take turns capturing a bar each, in real time (the riff cache keeps what it loaded for half a
// minute, so a faster run would hold more than a session can); the resident memory is read before the first
// capture and after each third of them. From the first third on, when the cache is full, it is also read
// every ten captures: the slope of a straight line through those readings says whether memory still grows,
// and their spread around it is the noise a difference between two readings has to be judged against.
void memoryAfterCaptures(Stage& stage, int captures)
{
    stage.command(R"({"type":"CREATE_JAM","name":"Memory Bench"})");
    for (int p = 2; p <= QueltoAudioState::numPlayers; ++p)
        stage.command(R"({"type":"ADD_PLAYER","color":"#3080f0","emoji":"x"})", 50);
    stage.inputs = 16;
    stage.play(1.0, 110.0);
    stage.command(R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})", 20);
    stage.play(4 * barSeconds, 110.0);
    stage.command(R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})", 20);
    stage.play(1.0, 0.0);
    std::string levels = std::to_string(int(residentMebibytes())) + " before;";
    std::string heap = heapFigures() + ";";
    const int third = std::max(1, captures / 3);
    std::vector<std::pair<double, double>> steady; // (capture, MiB)
    for (int take = 1; take <= captures; ++take)
    {
        stage.play(barSeconds, 110.0 + 10.0 * (take % 50));
        stage.command(triggerSection(1, 1 + take % QueltoAudioState::numPlayers), 0);
        if (take % third == 0)
        {
            levels += " " + std::to_string(int(residentMebibytes()));
            heap += " " + heapFigures();
        }
        if (take >= third && take % 10 == 0)
            steady.emplace_back(double(take), residentMebibytes());
    }
    // Retrospective buffers: every player's and the drum machine's two, four minutes of stereo floats each.
    const double retrospective = (QueltoAudioState::numPlayers + 2) *
                                 double(QueltoAudioEngine::historySeconds) * rate * 2.0 * sizeof(float) /
                                 mebibyte;
    const double cacheBudget = 512.0; // the scene's default riff buffer budget, in MiB
    const double bound = retrospective + cacheBudget + 400.0 * 1e6 / mebibyte;
    printRow("resident memory, six players, after each third of " + std::to_string(captures) + " captures",
             levels + " MiB (at most " + std::to_string(int(bound)) + ")");
    printRow("the heap then: live / free but kept, in MiB", heap);
    if (steady.size() >= 3)
    {
        const double n = double(steady.size());
        double meanX = 0.0, meanY = 0.0;
        for (const auto& [x, y] : steady)
        {
            meanX += x / n;
            meanY += y / n;
        }
        double sxx = 0.0, sxy = 0.0;
        for (const auto& [x, y] : steady)
        {
            sxx += (x - meanX) * (x - meanX);
            sxy += (x - meanX) * (y - meanY);
        }
        const double slope = sxy / sxx;
        double squares = 0.0, highest = 0.0;
        for (const auto& [x, y] : steady)
        {
            const double off = y - (meanY + slope * (x - meanX));
            squares += off * off;
            highest = std::max(highest, y);
        }
        char figure[96];
        std::snprintf(figure, sizeof(figure), "%+.1f MiB per 100; spread %.1f MiB; highest %d", 100.0 * slope,
                      std::sqrt(squares / (n - 2.0)), int(highest));
        printRow("the same every 10 captures from " + std::to_string(third) + ": slope, spread", figure);
    }
}
} // namespace

// quelto_session_bench [--quick] [section|jam|memory] [--captures N]: the quick run opens a smaller jam and
// captures less, only to show that it runs; a row's name runs that row alone; `--captures` sets how many
// captures the memory row makes (300 by default).
int main(int argc, char** argv)
{
    bool quick = false;
    std::string only;
    int captures = 300;
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        if (arg == "--quick")
            quick = true;
        else if (arg == "--captures" && a + 1 < argc)
            captures = std::max(3, std::atoi(argv[++a]));
        else if (arg == "section" || arg == "jam" || arg == "memory")
            only = arg;
        else
        {
            std::fprintf(stderr, "usage: %s [--quick] [section|jam|memory] [--captures N]\n", argv[0]);
            return 2;
        }
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    Stage stage;
    if (!stage.open())
        return 1;
    std::printf("| %-70s | %-36s |\n", "work (48 kHz, blocks of 480, in real time)", "measured");
    std::printf("|%s|%s|\n", std::string(72, '-').c_str(), std::string(38, '-').c_str());
    if (only.empty() || only == "section")
        sectionLatency(stage);
    if (only.empty() || only == "jam")
        jamOpening(stage, quick ? 50 : 500);
    if (only.empty() || only == "memory")
        memoryAfterCaptures(stage, quick ? 30 : captures);
    return 0;
}
