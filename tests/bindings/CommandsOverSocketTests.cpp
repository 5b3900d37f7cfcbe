/*
 * Runs the bindings over a real socket and compares what a client sees with what the server holds.
 * The test thread sends JSON commands, then pumps the message loop so that steps posted to it can
 * run, and reads the frames that come back. ClientCopy folds full states and deltas into one
 * object, readUntilQuiet feeds it until the traffic dies down, and sorted turns both sides into
 * text that can be compared. The device report test starts no server: it wraps a getter of the
 * server and counts how often the controller calls it.
 */
#include "BindingsRig.h"

#include "state/StateDeltas.h"
#include "WsTestClient.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

namespace
{
// Pumps the message loop while it polls, for up to three seconds. Sleeping instead would hold up
// the steps that are posted to this thread, and the condition might never come true.
bool waitFor(const std::function<bool()>& done)
{
    return quelto::test::pumpMessagesUntil(done, 3000);
}
} // namespace

TEST(CommandsOverSocket, AClientDrivesTheInstrumentAndSeesTheResult)
{
    BindingsRig rig;
    // The client connects to the port that start returns, not to the number asked for here.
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
    // 5000 lies above the highest tempo, so the wait is for the clamped 999.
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
    // The manager outlives the rig: the pointer is set before the inner block builds the rig, and
    // cleared after the block has destroyed it. Otherwise the controller could poll a manager that
    // is gone.
    gStandaloneDeviceManager = &devices;
    {
        BindingsRig rig;
        // Each report reads the device description once; count the reads.
        std::vector<uint32_t> reportTimes;
        // The getter is copied before it is replaced, because the replacement calls it. Calling
        // the slot by name inside the lambda would recurse without end.
        auto describe = rig.server.getAudioDeviceInfo;
        rig.server.getAudioDeviceInfo = [&] {
            reportTimes.push_back(juce::Time::getMillisecondCounter());
            return describe();
        };
        quelto::test::pumpMessages(700); // the controller's poll finds the manager

        const auto start = juce::Time::getMillisecondCounter();
        // The five changes take about 300 ms together. The 2200 ms pumped afterwards leave room
        // for a second report, which would break the count of one.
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

namespace
{
// A client's copy of the state, kept as the browser client keeps it: a full state replaces the keys it
// carries, a delta replaces its topic, except the keys that only the full state carries.
struct ClientCopy
{
    juce::DynamicObject::Ptr data = new juce::DynamicObject();

    // A full state is merged key by key, so a key it lacks keeps its old value. A delta replaces
    // the whole value of its topic, and a message of another type changes nothing.
    void receive(const std::string& text)
    {
        const auto message = juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
        const auto type = message["type"].toString();
        if (type == "STATE_FULL")
            for (const auto& property : message["data"].getDynamicObject()->getProperties())
                data->setProperty(property.name, property.value);
        if (type != "STATE_DELTA")
            return;
        const juce::Identifier topic(message["data"]["topic"].toString());
        auto payload = message["data"]["data"];
        // A delta for these topics lacks a key that the full state carries, so the old value is
        // put into the payload before the payload replaces the topic. With drums held as {a:1,
        // historyDepth:3}, a delta {a:2} gives {a:2, historyDepth:3}. Without this step the copy
        // would lose the key and differ from a fresh full state.
        for (const auto& [partial, kept] :
             {std::pair{"drums", "historyDepth"}, {"settings", "audioDeviceSettings"}})
            if (topic.toString() == partial && data->getProperty(topic).hasProperty(kept))
                payload.getDynamicObject()->setProperty(kept, data->getProperty(topic)[kept]);
        data->setProperty(topic, payload);
    }
};

// Gives equal values equal text whatever the order of their keys. A DynamicObject keeps its keys
// in the order of insertion, and receive appends the kept keys last, so plain JSON text could
// differ for the same state. {"b":1,"a":2} becomes {a:2,b:1,}. Arrays keep their order, since
// there the position has a meaning.
juce::String sorted(const juce::var& value)
{
    if (auto* object = value.getDynamicObject())
    {
        std::map<juce::String, juce::String> keys;
        for (const auto& property : object->getProperties())
            keys[property.name.toString()] = sorted(property.value);
        juce::String out = "{";
        for (const auto& [key, text] : keys)
            out << key << ":" << text << ",";
        return out + "}";
    }
    if (const auto* array = value.getArray())
    {
        juce::String out = "[";
        for (const auto& element : *array)
            out << sorted(element) << ",";
        return out + "]";
    }
    return juce::JSON::toString(value, true, 15);
}

// Reads frames, pumping the message loop, until none has come for `quietMs`.
void readUntilQuiet(WsTestClient& client, ClientCopy& copy, int quietMs)
{
    auto last = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - last < (uint32_t)quietMs)
    {
        quelto::test::pumpMessages(5);
        // Drains what is waiting and goes back to pumping once 50 ms pass without a frame.
        while (auto frame = client.readFrame(50))
        {
            copy.receive(frame->payload);
            // Telemetry frames are merged but do not restart the quiet period; a steady stream of
            // them would otherwise keep the loop from ending.
            if (frame->payload.find("\"telemetry\"") == std::string::npos)
                last = juce::Time::getMillisecondCounter();
        }
    }
}
} // namespace

TEST(CommandsOverSocket, AfterAnyRunOfCommandsTheClientsCopyEqualsAFreshFullState)
{
    BindingsRig rig("Converging");
    const int port = rig.server.start(3456, 20);
    ASSERT_GT(port, 0);
    WsTestClient client;
    ASSERT_TRUE(client.connect(port));
    ClientCopy copy;
    readUntilQuiet(client, copy, 400);

    const std::vector<std::string> commands = {
        R"({"type":"SET_VOLUME","channel":2,"value":0.4})",
        R"({"type":"MUTE_CHANNEL","channel":5,"enabled":true})",
        R"({"type":"SET_BPM","bpm":133})",
        R"({"type":"SET_KEY","key":9})",
        R"({"type":"DUCK_SET","param":8,"value":-12})",
        R"({"type":"PERF_REPEAT","division":2})",
        R"({"type":"SET_LENGTHS","lengths":[8,2,1]})",
        R"({"type":"SET_METRONOME","enabled":true})",
        R"({"type":"UPDATE_PLAYER_COLOR","playerId":1,"color":"#112233"})",
        R"({"type":"CREATE_JAM","name":"Second","emoji":""})",
        R"({"type":"SET_THEME_COLOR","color":"#445566"})",
        R"({"type":"SET_BPM","bpm":88})",
        R"({"type":"SOLO_CHANNEL","channel":1,"enabled":true})",
    };
    // The fixed seed gives the same sequence of commands and pauses on each run, so a failure can
    // be repeated. Forty draws from thirteen commands also guarantee repeats.
    juce::Random random(7);
    for (int i = 0; i < 40; ++i)
    {
        client.sendFrame(commands[(size_t)random.nextInt((int)commands.size())]);
        quelto::test::pumpMessages(random.nextInt(60)); // the replies wait in the socket meanwhile
    }
    readUntilQuiet(client, copy, 900);

    // A client that connects now gets a full state built from the current values, which is the
    // reference for the copy that was built up from deltas.
    WsTestClient late;
    ASSERT_TRUE(late.connect(port));
    std::optional<WsTestClient::Frame> fresh;
    // Short reads alternate with pumping, so the message thread is not blocked while the first
    // frame is on its way.
    ASSERT_TRUE(
        quelto::test::pumpMessagesUntil([&] { return (fresh = late.readFrame(20)).has_value(); }, 3000));
    const auto full = juce::JSON::parse(juce::String::fromUTF8(fresh->payload.c_str()))["data"];
    ASSERT_TRUE(full.isObject());
    int compared = 0;
    for (const auto& topic : quelto::state::deltaTopicNames())
    {
        const juce::Identifier key(topic);
        if (!full.hasProperty(key))
            continue;
        ++compared;
        EXPECT_EQ(sorted(copy.data->getProperty(key)), sorted(full[key])) << topic;
    }
    // Topics missing from the full state are skipped above, so this floor keeps the test from
    // passing with hardly anything compared.
    EXPECT_GT(compared, 25);
}
