// Where a played click lands in what the instrument captures, in a host and in the standalone
// application's own path, over a table of tempos, block sizes and rates.
#include "capture/CaptureAlignment.h"
#include "support/Instrument.h"
#include "support/PluginSession.h"

#include <gtest/gtest.h>

namespace
{
using quelto::test::Instrument;
using quelto::test::Path;

constexpr int firstLoopLatencyMs = 7; // the scene's default extra latency of a first loop
constexpr float clickLevel = 0.9f;

struct Setting
{
    Path path;
    double bpm;
    int block;
    double rate;
};

std::string nameOf(const Setting& s)
{
    return std::string(quelto::test::nameOf(s.path)) + "At" + std::to_string(int(s.bpm)) + "Bpm" +
           std::to_string(s.block) + "Samples" + std::to_string(int(s.rate)) + "Hz";
}

void PrintTo(const Setting& s, std::ostream* out)
{
    *out << nameOf(s);
}

// The instrument played in whole blocks, as a host or a device plays it: the last block's length is the
// latency a capture allows for. The host's transport plays at the table's tempo from sample 0.
std::unique_ptr<Instrument> instrumentFor(const Setting& s)
{
    auto instrument = Instrument::make(s.path, s.rate, s.block);
    if (auto* hosted = dynamic_cast<quelto::test::HostedInstrument*>(instrument.get());
        hosted && hosted->ready())
    {
        hosted->host.transport.bpm = s.bpm;
        hosted->host.transport.playing = true;
    }
    return instrument;
}

// The input on player 1's channel only.
quelto::test::ChannelInput onFirstChannel(const std::function<float(int64_t)>& input)
{
    return [input](int channel, int64_t at) { return channel == 0 ? input(at) : 0.0f; };
}

// Where the loudest sample of a layer's first channel lies, if it is a click.
std::optional<int> clickIn(const juce::AudioBuffer<float>& layer)
{
    const auto* samples = layer.getReadPointer(0);
    const auto peak = std::max_element(samples, samples + layer.getNumSamples(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    if (std::abs(*peak) < 0.5f)
        return std::nullopt;
    return int(peak - samples);
}

class CaptureTiming : public testing::TestWithParam<Setting>
{
};

// A click played after the first loop's press lands in the loop where the press, less the first loop's
// latency and a block, puts it; then clicks at odd places in a bar (inside a block, on a block edge, just
// before the bar line), each taken as a one-bar section, land on their places in the bar of the grid. In a
// host the grid is the host's; in the standalone application it starts where the first loop stopped.
TEST_P(CaptureTiming, AClickLandsOnItsPlaceInTheFirstLoopAndInEachSection)
{
    const auto setting = GetParam();
    const auto jamName = nameOf(setting); // a jam of its own, however the cases are run
    const double rate = setting.rate;
    const int block = setting.block;
    const int64_t clickAfterPress = int64_t(0.3 * rate) + 17;
    std::vector<int64_t> sectionClicks;
    int64_t gridStart = 0;
    {
        auto instrument = instrumentFor(setting);
        ASSERT_TRUE(instrument->ready());
        WsTestClient client;
        ASSERT_TRUE(client.connect(3456));
        using quelto::test::plugin::command;
        command(client, R"({"type":"CREATE_JAM","name":")" + jamName + R"("})");
        command(client, R"({"type":"SET_AUTO_BASS_CONSOLIDATE","enabled":false})");
        command(client, R"({"type":"SET_AUTO_DRUM_CONSOLIDATE","enabled":false})");
        const quelto::test::ChannelInput silence;
        instrument->render(int64_t(rate), silence);

        // Four bars at the table's tempo, with one click.
        const int64_t click = instrument->now() + clickAfterPress;
        command(client, R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})");
        instrument->render(int64_t(16 * 60.0 / setting.bpm * rate),
                           onFirstChannel([&](int64_t at) { return at == click ? clickLevel : 0.0f; }));
        command(client, R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})");
        if (setting.path == Path::standalone)
            gridStart = instrument->now();
        // In a host, the host's tempo comes back once the first loop's own has had its hundred blocks.
        instrument->render(int64_t(3 * rate), silence);

        // The bar the instrument plays now: the host's, or the one the first loop's length set.
        const double bpm = setting.path == Path::standalone
                               ? quelto::capture::detectBpmForDuration(16 * 60.0 / setting.bpm).bpm
                               : setting.bpm;
        const auto bar = int64_t(4 * 60.0 / bpm * rate);
        for (const int64_t age : {bar * 7001 / 96000, bar * 31200 / 96000, bar - block - 1})
        {
            // Four seconds of sound with the click `age` samples before its end, then the section of the
            // last bar. The second click lies on a block edge.
            const int64_t end = instrument->now() + int64_t(4 * rate);
            int64_t at = end - age;
            if (age == bar * 31200 / 96000)
                at -= at % block;
            sectionClicks.push_back(at);
            instrument->render(end - instrument->now(),
                               onFirstChannel([&](int64_t t) { return t == at ? clickLevel : 0.0f; }));
            command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
        }
    }

    juce::String why;
    const auto riffs = quelto::test::plugin::reopenWhole(jamName, 4, why);
    ASSERT_TRUE(riffs.has_value()) << why;
    const auto& first = riffs->front();
    ASSERT_FALSE(first.layerBuffers.empty());
    const auto inFirst = clickIn(first.layerBuffers[0]);
    ASSERT_TRUE(inFirst.has_value()) << "no click in the first loop";
    // Both ends of the first loop move back by the first loop's latency and a block.
    const int64_t shift = int64_t(std::ceil(rate * firstLoopLatencyMs / 1000.0)) + block;
    EXPECT_NEAR(*inFirst, clickAfterPress + shift, 2) << "first loop";

    // Each section is a layer of one bar of the tempo it was taken at. A sound is taken as played one block
    // (the round trip through the host or the device) before the instrument's clock when it arrived.
    const auto& last = riffs->back();
    const double bpm = last.bpm;
    const double barSamples = 4 * 60.0 / bpm * rate;
    std::vector<int> expected, found;
    for (const int64_t at : sectionClicks)
    {
        const double beat = double(at - block - gridStart) * bpm / 60.0 / rate;
        expected.push_back(int(std::lround(std::fmod(std::fmod(beat, 4.0) + 4.0, 4.0) * 60.0 / bpm * rate)) %
                           int(std::lround(barSamples)));
    }
    for (const auto& layer : last.layerBuffers)
        if (std::abs(layer.getNumSamples() - barSamples) <= 1.0)
            if (const auto at = clickIn(layer))
                found.push_back(*at);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), expected.size()) << "at " << bpm << " bpm";
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_LE(std::abs(found[i] - expected[i]), 2)
            << "expected " << expected[i] << ", found " << found[i];
}

// Both paths at each tempo, block size and rate of the table, and the host's usual block at both rates.
const std::vector<Setting> settings{
    {Path::hosted, 120.0, 480, 48000.0},     {Path::hosted, 72.0, 32, 44100.0},
    {Path::hosted, 163.0, 1024, 48000.0},    {Path::hosted, 90.0, 100, 44100.0},
    {Path::hosted, 120.0, 64, 44100.0},      {Path::standalone, 120.0, 480, 48000.0},
    {Path::standalone, 72.0, 1024, 44100.0}, {Path::standalone, 163.0, 32, 48000.0},
    {Path::standalone, 90.0, 64, 48000.0},   {Path::standalone, 120.0, 100, 44100.0},
};

INSTANTIATE_TEST_SUITE_P(Table, CaptureTiming, testing::ValuesIn(settings),
                         [](const testing::TestParamInfo<Setting>& info) { return nameOf(info.param); });
} // namespace
