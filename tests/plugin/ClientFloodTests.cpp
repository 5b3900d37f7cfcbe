// Anyone on the band's network may send commands that make the instrument keep something: exports that
// wait, players, names. However many a client sends, and however long its texts, what is kept stays small.
#include "PluginRig.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

using quelto::test::PluginRig;

namespace
{
using quelto::test::residentBytes;

constexpr long mebibyte = 1 << 20;

std::string newestRiffId(PluginRig& rig)
{
    rig.client.sendFrame(R"({"type":"GET_RIFF_PAGE","offset":0,"count":1})");
    const auto page = rig.client.readUntil("RIFF_PAGE", 5000);
    // The first riff id on the page: 32 lower-case hexadecimal digits after "id":".
    const std::string key = R"("id":")";
    for (auto at = page ? page->find(key) : std::string::npos; at != std::string::npos;
         at = page->find(key, at + 1))
    {
        const auto id = page->substr(at + key.size(), 32);
        if (id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos)
            return id;
    }
    return {};
}

float tone(int64_t at)
{
    return 0.3f * float(std::sin(double(at) * 0.0288)); // 220 Hz at 48 kHz
}

// What an export flood may add to the resident memory; the address checker keeps up to 256 MiB of freed
// memory aside besides.
#if defined(__SANITIZE_ADDRESS__)
constexpr long allowedGrowth = (100 + 256) * mebibyte;
#else
constexpr long allowedGrowth = 100 * mebibyte;
#endif

// The full state as a client that connects now receives it, with the messages running meanwhile.
std::optional<std::string> fullStateOfANewClient()
{
    WsTestClient late;
    std::optional<std::string> state;
    if (late.connect(3456))
        quelto::test::pumpMessagesUntil(
            [&] { return (state = late.readUntil("STATE_FULL", 20)).has_value(); }, 20000);
    return state;
}
} // namespace

// Each export holds a copy of its riffs' audio until it has run. One set that names the riff 200 times and 50
// exports of the riff, all sent at once: the old queue copied the riff's 3 MiB for each of them (two copies
// per name of the set), 1.3 GiB in all, and wrote the riff into the set 200 times.
TEST(ClientFlood, ManyExportsAtOnceHoldOneCopyOfTheAudio)
{
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.recordLoop(tone);
    const auto id = newestRiffId(rig);
    ASSERT_FALSE(id.empty());
    rig.settle();

    const long before = residentBytes();
    std::string ids;
    for (int i = 0; i < 200; ++i)
        ids += (i > 0 ? ",\"" : "\"") + id + "\"";
    rig.send(R"({"type":"EXPORT_ALS","riffIds":[)" + ids + "]}", false);
    for (int i = 0; i < 50; ++i)
        rig.send(R"({"type":"EXPORT_RIFF","riffId":")" + id + R"(","duration":1})", false);
    rig.client.sendFrame(R"({"type":"SETTLE"})");

    // The commands have run when the answer to the last arrives; the set reports its riffs as it goes.
    long grown = -1;
    std::vector<int> setCounts;
    bool setDone = false;
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (!(grown >= 0 && setDone) && juce::Time::getMillisecondCounter() < until)
    {
        quelto::test::pumpMessages(5);
        while (const auto frame = rig.client.readFrame(5))
        {
            if (frame->payload.find("ERR_UNKNOWN_COMMAND") != std::string::npos && grown < 0)
                grown = residentBytes() - before;
            const auto message = juce::JSON::parse(juce::String::fromUTF8(frame->payload.c_str()));
            if (message["type"] == juce::var("EXPORT_PROGRESS"))
            {
                setCounts.push_back(int(message["riffCount"]));
                setDone = message["phase"] == juce::var("done");
            }
        }
    }
    ASSERT_GE(grown, 0) << "the commands were not seen through";
    EXPECT_LT(grown, allowedGrowth) << "grew by " << grown / mebibyte << " MiB";
    ASSERT_TRUE(setDone) << "the set was not exported";
    EXPECT_EQ(*std::max_element(setCounts.begin(), setCounts.end()), 1) << "riffs in the set";
}

// Every player is in the scene file, the jam's file and every state message, and each player command for a
// number that no player has adds one. A name, emoji, colour or input of 900 kB, 30000 inputs, and 100 new
// numbers and 100 added players: the old scene kept them all, its every save took longer (43 s for 1000
// new numbers), and the full state of a client that connected held megabytes.
TEST(ClientFlood, PlayersAndTheirTextsStaySmall)
{
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    const std::string huge(900000, 'x');
    std::string inputs;
    for (int i = 0; i < 30000; ++i)
        inputs += (i > 0 ? ",\"" : "\"") + std::string(i == 0 ? "stereo_1" : "stereo_9") + "\"";
    for (const auto& command :
         {R"({"type":"UPDATE_PLAYER_NAME","playerId":1,"name":")" + huge + R"("})",
          R"({"type":"UPDATE_PLAYER_EMOJI","playerId":1,"emoji":")" + huge + R"("})",
          R"({"type":"UPDATE_PLAYER_COLOR","playerId":1,"color":"#)" + huge + R"("})",
          R"({"type":"UPDATE_PLAYER_INPUTS","playerId":2,"inputs":[")" + huge + R"("]})",
          R"({"type":"UPDATE_PLAYER_INPUTS","playerId":1,"inputs":[)" + inputs + "]}",
          R"({"type":"CREATE_JAM","name":"Flood","emoji":")" + huge + R"("})"})
        rig.send(command);
    for (int i = 0; i < 100; ++i)
    {
        rig.send(R"({"type":"UPDATE_PLAYER_COLOR","playerId":)" + std::to_string(1000 + i) +
                     R"(,"color":"#fff"})",
                 false);
        rig.send(R"({"type":"ADD_PLAYER","color":"#0f0"})", false);
    }
    ASSERT_TRUE(rig.settle(60000));

    const auto state = fullStateOfANewClient();
    ASSERT_TRUE(state.has_value()) << "a client connecting now was sent no state";
    EXPECT_LT(state->size(), 100000u);
    const auto data = juce::JSON::parse(juce::String::fromUTF8(state->c_str()))["data"];
    const auto* players = data["players"].getArray();
    ASSERT_NE(players, nullptr);
    EXPECT_LE(players->size(), 64);
    for (const auto& player : *players)
    {
        for (const auto* key : {"name", "emoji", "color"})
            EXPECT_LE(player[key].toString().length(), 64) << key << " of player " << int(player["id"]);
        EXPECT_LE(player["assignedInputs"].size(), 16) << "player " << int(player["id"]);
    }
    for (const auto& jam : *data["jams"].getArray())
        EXPECT_LE(jam["emoji"].toString().length(), 64) << jam["name"].toString();
}

// The section lengths are in the scene, the settings and every full state: 100000 of them in one frame
// made each full state 1.4 MB.
TEST(ClientFlood, SectionLengthsStayFew)
{
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    std::string lengths;
    for (int i = 0; i < 100000; ++i)
        lengths += i > 0 ? ",4" : "8";
    rig.send(R"({"type":"SET_LENGTHS","lengths":[)" + lengths + "]}");

    const auto state = fullStateOfANewClient();
    ASSERT_TRUE(state.has_value()) << "a client connecting now was sent no state";
    EXPECT_LT(state->size(), 100000u);
    const auto settings = juce::JSON::parse(juce::String::fromUTF8(state->c_str()))["data"]["settings"];
    EXPECT_EQ(settings["activeLengths"].size(), 16);
}

namespace
{
// Read calls made by the whole process so far.
long long readCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}
} // namespace

// The jam list names every jam folder and what its file says, and the broadcast thread looks at it on every
// delta pass, ten times a second. A client can make thousands of jams in seconds, and they stay: read from
// disk on every pass, 4000 of them kept the broadcast thread 80 % busy and held other clients' telemetry up
// by half a second. An idle instrument with 300 jams now reads them about once in two seconds.
TEST(ClientFlood, ManyJamsAreNotReadOnEveryStatePass)
{
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    constexpr int jams = 300;
    for (int i = 0; i < jams; ++i)
        rig.send(R"({"type":"CREATE_JAM","name":"Jam )" + std::to_string(i) + R"("})", false);
    ASSERT_TRUE(rig.settle(60000));
    quelto::test::pumpMessages(1000);

    const auto before = readCalls();
    ASSERT_GE(before, 0);
    quelto::test::pumpMessages(2000);
    const auto reads = readCalls() - before;
    EXPECT_LT(reads, 5 * jams) << "read calls in two idle seconds with " << jams << " jams";
}
