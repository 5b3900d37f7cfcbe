// Any client may ask for exports, and each export holds a copy of its riffs' audio until it runs. However
// many a client asks for at once, and however often one set names the same riff, the instrument holds one
// such copy at a time and exports each riff of a set once.
#include "PluginRig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>

using quelto::test::PluginRig;

namespace
{
constexpr long mebibyte = 1 << 20;

long residentBytes()
{
    long pages = 0, resident = 0;
    if (auto* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

std::string newestRiffId(PluginRig& rig)
{
    rig.client.sendFrame(R"({"type":"GET_RIFF_PAGE","offset":0,"count":1})");
    const auto page = rig.client.readUntil("RIFF_PAGE", 5000);
    std::smatch id;
    if (page && std::regex_search(*page, id, std::regex(R"re("id":"([0-9a-f]{32})")re")))
        return id[1];
    return {};
}

float tone(int64_t at)
{
    return 0.3f * float(std::sin(double(at) * 0.0288)); // 220 Hz at 48 kHz
}
} // namespace

// One set that names the riff 100 times and 50 exports of the riff, all sent at once: the old queue copied
// the riff's 3 MiB for each of them (two copies per name of the set), 750 MiB in all, and wrote the riff
// into the set 100 times.
TEST(ExportFlood, ManyExportsAtOnceHoldOneCopyOfTheAudio)
{
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.recordLoop(tone);
    const auto id = newestRiffId(rig);
    ASSERT_FALSE(id.empty());
    rig.settle();

    const long before = residentBytes();
    std::string ids;
    for (int i = 0; i < 100; ++i)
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
    EXPECT_LT(grown, 100 * mebibyte) << "grew by " << grown / mebibyte << " MiB";
    ASSERT_TRUE(setDone) << "the set was not exported";
    EXPECT_EQ(*std::max_element(setCounts.begin(), setCounts.end()), 1) << "riffs in the set";
}
