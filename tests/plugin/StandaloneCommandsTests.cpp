// The standalone application's own commands carry values straight from a client to its tempo, its inputs
// and its audio device. Whatever a value is, the loop that plays must go on playing, in tune and finite.
#include "Measure.h"
#include "PluginRig.h"

#include "support/Pitch.h"

#include <gtest/gtest.h>

using quelto::test::PluginRig;
namespace m = quelto::test::measure;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr double hz = 440.0; // a whole number of cycles in a bar of 120 bpm: the loop plays seamlessly

struct HostileCommand
{
    const char* what;
    const char* json;
    double bpm = 120.0; // the tempo the instrument holds after it
    int block = 0;      // the device's block after it, when that is known
};

// Each value as a number where JSON allows one, and as a text, which the parser reads as a number too.
const HostileCommand hostileCommands[] = {
    {"an input id that wraps to 1 in 32 bits",
     R"({"type":"UPDATE_PLAYER_INPUT","playerId":1,"tabName":"stereo_4294967297"})"},
    {"input ids that wrap", R"({"type":"UPDATE_PLAYER_INPUTS","playerId":1,"inputs":["stereo_4294967297",)"
                            R"("mono_4294967297","mono_1"]})"},
    {"a tempo of 1e308", R"({"type":"SET_BPM","bpm":1e308})", 999.0},
    {"a tempo of 1e308 as text", R"({"type":"SET_BPM","bpm":"1e308"})", 999.0},
    {"a tempo beyond any double", R"({"type":"SET_BPM","bpm":"1e999"})", 999.0},
    {"back to 120 bpm", R"({"type":"SET_BPM","bpm":120})"},
    {"a tempo of NaN", R"({"type":"SET_BPM","bpm":"NaN"})"},
    {"a tempo of null", R"({"type":"SET_BPM","bpm":null})"},
    {"a negative tempo", R"({"type":"SET_BPM","bpm":-120})"},
    {"a negative tempo as text", R"({"type":"SET_BPM","bpm":"-120"})"},
    {"a tempo of 0", R"({"type":"SET_BPM","bpm":0})"},
    {"a sample rate of 1e308", R"({"type":"SET_SAMPLE_RATE","sampleRate":1e308})"},
    {"a sample rate of NaN", R"({"type":"SET_SAMPLE_RATE","sampleRate":"NaN"})"},
    {"a negative sample rate", R"({"type":"SET_SAMPLE_RATE","sampleRate":-48000})"},
    {"a sample rate of 1", R"({"type":"SET_SAMPLE_RATE","sampleRate":"1"})"},
    {"another rate while the loop plays", R"({"type":"SET_SAMPLE_RATE","sampleRate":"44100"})"},
    {"the first rate again", R"({"type":"SET_SAMPLE_RATE","sampleRate":48000})"},
    {"a block of 0", R"({"type":"SET_BUFFER_SIZE","bufferSize":0})", 120.0, block},
    {"a negative block", R"({"type":"SET_BUFFER_SIZE","bufferSize":"-512"})", 120.0, block},
    {"a block beyond any int", R"({"type":"SET_BUFFER_SIZE","bufferSize":4294967297})"},
    {"a block of 1e308", R"({"type":"SET_BUFFER_SIZE","bufferSize":"1e308"})"},
    {"a block of 1 sample", R"({"type":"SET_BUFFER_SIZE","bufferSize":"1"})", 120.0, 1},
    {"a tempo of NaN at blocks of 1", R"({"type":"SET_BPM","bpm":"NaN"})"},
    {"a block of 32 after one of 1", R"({"type":"SET_BUFFER_SIZE","bufferSize":32})", 120.0, 32},
    {"an input device that does not exist",
     R"({"type":"SET_INPUT_DEVICE","deviceName":"stereo_4294967297"})"},
    {"an output device that does not exist", R"({"type":"SET_OUTPUT_DEVICE","deviceName":"1e308"})"},
    {"a block of 64 after a device that does not exist", R"({"type":"SET_BUFFER_SIZE","bufferSize":64})",
     120.0, 64},
};

struct Heard
{
    bool finite;
    double level;
    double pitch;
};

// The loop as the device plays it, at the rate it plays at.
Heard listen(PluginRig& rig, const quelto::test::StandaloneInstrument& device)
{
    rig.play(0.5); // any change of device or tempo has taken hold
    const auto out = rig.play(1.0);
    const auto& left = out[0];
    return {m::allFinite(out[0]) && m::allFinite(out[1]), m::rms(left),
            quelto::test::pitchOf(left, device.sampleRate(), 60.0)};
}
} // namespace

// A loop of a 440 Hz tone taken at 120 bpm plays in the standalone application while one client sends
// each value in turn; after each the instrument holds a tempo in range (the nearest to one far out of it),
// the loop is heard as loud as before, at its own pitch while the tempo is its own, and every sample that
// comes out is a number.
TEST(StandaloneCommands, HostileValuesLeaveTheLoopPlaying)
{
    PluginRig rig(rate, block, quelto::test::Path::standalone);
    ASSERT_TRUE(rig.ready()) << rig.why();
    auto& standalone = dynamic_cast<quelto::test::StandaloneInstrument&>(*rig.instrument);
    rig.captureLoop([](int64_t at) { return 0.3f * float(std::sin(2.0 * m::pi * hz * double(at) / rate)); },
                    1);
    const auto before = listen(rig, standalone);
    ASSERT_TRUE(before.finite);
    ASSERT_GT(before.level, 0.05) << "the loop is not playing";
    ASSERT_NEAR(m::cents(before.pitch, hz), 0.0, 3.0);

    for (const auto& command : hostileCommands)
    {
        SCOPED_TRACE(command.what);
        rig.send(command.json);
        EXPECT_EQ(standalone.state().bpm.load(), command.bpm);
        if (command.block > 0)
        {
            EXPECT_EQ(rig.instrument->blockSize(), command.block);
        }
        const auto heard = listen(rig, standalone);
        std::printf("%s: %.1f dB, %+.2f cents, %.6g bpm, blocks of %d\n", command.what,
                    20.0 * std::log10(heard.level / before.level), m::cents(heard.pitch, hz),
                    standalone.state().bpm.load(), rig.instrument->blockSize());
        EXPECT_TRUE(heard.finite);
        EXPECT_NEAR(20.0 * std::log10(std::max(heard.level, 1e-9) / before.level), 0.0, 1.0);
        if (command.bpm == 120.0)
        {
            EXPECT_NEAR(m::cents(heard.pitch, hz), 0.0, 3.0);
        }
    }
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
}
