#include "BindingsRig.h"

#include "WsTestClient.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

namespace
{
bool waitFor(const std::function<bool()>& done)
{
    return quelto::test::pumpMessagesUntil(done, 3000);
}
} // namespace

TEST(CommandsOverSocket, AClientDrivesTheInstrumentAndSeesTheResult)
{
    BindingsRig rig;
    const int port = rig.server.start(3456, 20);
    ASSERT_GT(port, 0);

    WsTestClient client;
    ASSERT_TRUE(client.connect(port));
    const auto first = client.readFrame();
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->payload.find("\"STATE_FULL\""), std::string::npos);
    EXPECT_NE(first->payload.find("\"players\""), std::string::npos) << "the getters are attached";

    // The first passes after connecting publish every topic once; let them go by.
    while (client.readFrame(400))
    {
    }
    client.sendFrame(R"({"type":"SET_BPM","bpm":5000})");
    ASSERT_TRUE(waitFor([&] { return rig.state.bpm.load() == 999.0; }));
    client.sendFrame(R"({"type":"SET_KEY","key":4})");
    ASSERT_TRUE(waitFor([&] { return rig.state.keyRoot.load() == 4; }));
    // The key forces a pass, which carries the tempo too.
    const auto delta = client.readUntil("\"topic\": \"transport\"", 2000);
    ASSERT_TRUE(delta.has_value());
    EXPECT_NE(delta->find("999"), std::string::npos);

    // Once the deltas are out, an idle instrument sends nothing more.
    while (client.readFrame(400))
    {
    }
    EXPECT_FALSE(client.readFrame(800).has_value());
}

TEST(DeviceReports, ABurstOfDeviceChangesGivesOneReportASecondAfterItsStart)
{
    juce::AudioDeviceManager devices; // no device opened, but a real change broadcaster
    gStandaloneDeviceManager = &devices;
    {
        BindingsRig rig;
        // Each report reads the device description once; count the reads.
        std::vector<uint32_t> reportTimes;
        auto describe = rig.server.getAudioDeviceInfo;
        rig.server.getAudioDeviceInfo = [&] {
            reportTimes.push_back(juce::Time::getMillisecondCounter());
            return describe();
        };
        quelto::test::pumpMessages(700); // the controller's poll finds the manager

        const auto start = juce::Time::getMillisecondCounter();
        for (int i = 0; i < 5; ++i)
        {
            devices.sendSynchronousChangeMessage();
            quelto::test::pumpMessages(60);
        }
        quelto::test::pumpMessages(2200);
        ASSERT_EQ(reportTimes.size(), 1u);
        EXPECT_GE(reportTimes[0] - start, 900u);
        EXPECT_LE(reportTimes[0] - start, 1500u);
    }
    gStandaloneDeviceManager = nullptr;
}
