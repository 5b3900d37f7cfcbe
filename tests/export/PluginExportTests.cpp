// Exports made by the built plug-in over its socket, read back with outside programs: the archive with
// unzip, the audio with sox, the set with python's XML parser.
#include "capture/SessionRig.h"
#include "core/scene/StudioScene.h"
#include "DSP/dynamics/SoftClipper.h"
#include "OutsideTools.h"
#include "platform/Folders.h"
#include "platform/Spawn.h"
#include "support/Pitch.h"
#include "support/PluginSession.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace quelto::test::plugin;
using quelto::test::OfflineHost;
using namespace quelto::test::outside;

constexpr int exportTimeoutMs = 60000;

class PluginExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto& missing = Tools::get().missing; missing.isNotEmpty())
            GTEST_SKIP() << "these outside programs are missing: " << missing
                         << "(scripts/test installs them from the package list)";
    }
};

double pitchOf(const std::vector<float>& samples, double sampleRate)
{
    const int second = std::min(int(samples.size()), int(sampleRate));
    return quelto::test::pitchOf(samples.data(), second, sampleRate, 60.0);
}

double centsBetween(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

juce::String json(const juce::var& object)
{
    return juce::JSON::toString(object, true);
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* made = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        made->setProperty(key, value);
    return made;
}

void send(WsTestClient& client, const juce::var& message)
{
    client.sendFrame(json(message).toStdString());
}

// What the clients were told about exports.
struct Reports
{
    std::vector<juce::var> toasts, progress;

    bool setDone() const { return !progress.empty() && progress.back()["phase"] == juce::var("done"); }
};

// Reads what the server queued for the client while the test was not listening, so that the reports that
// follow find room in its queue.
void drain(WsTestClient& client)
{
    const auto until = juce::Time::getMillisecondCounter() + 500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        quelto::test::pumpMessages(10);
        while (client.readFrame(5))
            ;
    }
}

// Runs the message thread and reads the socket until `done` holds; false at the deadline.
bool collect(WsTestClient& client, Reports& reports, const std::function<bool(const Reports&)>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + juce::uint32(exportTimeoutMs);
    while (!done(reports))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        quelto::test::pumpMessages(20);
        while (const auto frame = client.readFrame(5))
        {
            const auto message = juce::JSON::parse(juce::String::fromUTF8(frame->payload.c_str()));
            if (message["type"] == juce::var("SHOW_TOAST"))
                reports.toasts.push_back(message);
            else if (message["type"] == juce::var("EXPORT_PROGRESS"))
                reports.progress.push_back(message);
        }
    }
    return true;
}

juce::File exportsFolder()
{
    return quelto::platform::queltoDocumentsFolder().getChildFile("Exports");
}

using Mix = std::vector<std::vector<float>>;

// The stems repeated end to end over `length` samples and summed into two channels; a mono stem feeds both.
Mix sumOf(const std::vector<Sound>& stems, int length)
{
    Mix mix(2, std::vector<float>(size_t(length), 0.0f));
    for (const auto& stem : stems)
        for (size_t c = 0; c < 2; ++c)
        {
            const auto& source = stem.channels[std::min(c, stem.channels.size() - 1)];
            for (size_t i = 0; i < size_t(length); ++i)
                mix[c][i] += source[i % source.size()];
        }
    return mix;
}

// Brought to a peak of 0.98, then the last `fade` samples multiplied by envelope(k / fade), k from 0.
Mix normalisedAndFaded(Mix mix, int fade, const std::function<float(float)>& envelope)
{
    float peak = 0.0f;
    for (const auto& channel : mix)
        for (const float x : channel)
            peak = std::max(peak, std::abs(x));
    for (auto& channel : mix)
    {
        const int length = int(channel.size());
        for (int i = 0; i < length; ++i)
        {
            const int k = i - (length - fade);
            channel[size_t(i)] *= 0.98f / peak * (k < 0 ? 1.0f : envelope(float(k) / float(fade)));
        }
    }
    return mix;
}

// The decoder's delay: the lag, below `mostDelay`, at which the decoded sound is closest to the expected one.
// Closest, not most correlated: the loop repeats, so correlation peaks once every period.
int delayOf(const std::vector<float>& decoded, const std::vector<float>& expected)
{
    constexpr int span = 16384, mostDelay = 5000;
    int best = 0;
    double bestError = 1.0e30;
    for (int lag = 0; lag < mostDelay; ++lag)
    {
        double error = 0.0;
        for (int i = 0; i < span && error < bestError; ++i)
        {
            const double d = decoded[size_t(i + lag)] - expected[size_t(i)];
            error += d * d;
        }
        if (error < bestError)
            bestError = error, best = lag;
    }
    return best;
}

// Error energy over signal energy, in dB, of `decoded` (after `delay`) against `expected` over [from, to).
double errorDb(const std::vector<float>& decoded, const std::vector<float>& expected, int delay, int from,
               int to)
{
    double error = 0.0, signal = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double e = expected[size_t(i)];
        const double d = decoded[size_t(i + delay)] - e;
        error += d * d;
        signal += e * e;
    }
    return 10.0 * std::log10(error / signal);
}

// The loudest sample of `samples` within five milliseconds of `centre`.
float localPeak(const std::vector<float>& samples, int centre, double sampleRate)
{
    const int half = int(0.005 * sampleRate);
    float peak = 0.0f;
    for (int i = std::max(0, centre - half); i < std::min(int(samples.size()), centre + half); ++i)
        peak = std::max(peak, std::abs(samples[size_t(i)]));
    return peak;
}

// Records a first loop of `seconds` of `hz` at the host's tempo, then one bar of `overdubHz` over it.
void recordTwoRiffs(OfflineHost& host, WsTestClient& client, double seconds, double hz, double overdubHz)
{
    recordFirstLoop(host, client, hz, seconds);
    play(host, 240.0 / host.transport.bpm, overdubHz);
    command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
}

void openJam(WsTestClient& client, const char* type, const juce::String& name)
{
    send(client, object({{"type", type}, {"name", name}}));
    quelto::test::pumpMessages(300);
    command(client, R"({"type":"SET_AUTO_BASS_CONSOLIDATE","enabled":false})");
    command(client, R"({"type":"SET_AUTO_DRUM_CONSOLIDATE","enabled":false})");
}

juce::StringArray riffIdsOf(const juce::String& jamName, size_t count)
{
    const auto jam = SessionManager::rootFolder().getChildFile(jamName);
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return manifestsOf(jam).size() == count; }, 20000));
    juce::StringArray ids;
    for (const auto& manifest : manifestsOf(jam))
        ids.add(manifest["id"].toString());
    return ids;
}

// Loads the plug-in into `host`, playing at 120, connects `client`, opens a new jam and records a first loop
// of four seconds in it. Gives the loop's riff id, or nothing when a step failed.
juce::String jamWithALoop(OfflineHost& host, WsTestClient& client, const juce::String& jamName)
{
    if (!startPlaying(host, client))
        return {};
    openJam(client, "CREATE_JAM", jamName);
    recordFirstLoop(host, client, 220.0, 4.0);
    const auto ids = riffIdsOf(jamName, 1);
    return ids.size() == 1 ? ids[0] : juce::String();
}
} // namespace

// A riff recorded at 100 BPM and exported at 120: stems, mixdown, link file and set, read by outside
// programs.
TEST_F(PluginExport, AnExportOverTheSocketReadsRightInOutsidePrograms)
{
    const juce::String jamName = "Tempo Jam";
    Reports reports;
    juce::StringArray ids;
    {
        OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startPlaying(host, client));
        host.transport.bpm = 100.0;
        openJam(client, "CREATE_JAM", jamName);
        recordTwoRiffs(host, client, 9.6, 220.0, 330.0); // four bars at 100, then one bar
        ids = riffIdsOf(jamName, 2);
        ASSERT_EQ(ids.size(), 2);

        host.transport.bpm = 120.0;
        play(host, 1.0, 0.0); // the instrument follows the host's new tempo
        drain(client);
        send(client, object({{"type", "EXPORT_RIFF"}, {"riffId", ids[1]}, {"duration", 0}}));
        // An id of no riff is passed over; the others are exported all the same.
        send(client, object({{"type", "EXPORT_ALS"},
                             {"riffIds", juce::Array<juce::var>{ids[0], juce::Uuid().toString(), ids[1]}}}));
        ASSERT_TRUE(
            collect(client, reports, [](const Reports& r) { return !r.toasts.empty() && r.setDone(); }));
    }
    const auto manifests = manifestsOf(SessionManager::rootFolder().getChildFile(jamName));
    ASSERT_EQ(double(manifests[0]["bpm"]), 100.0);
    ASSERT_EQ(double(manifests[0]["bars"]), 4.0);

    // The toast names the archive and offers its folder.
    const auto archive = exportsFolder().getChildFile("Export_Tempo_2.zip");
    ASSERT_EQ(reports.toasts.size(), 1u);
    const auto& toast = reports.toasts[0];
    EXPECT_EQ(toast["riff_name"].toString(), "Tempo 2");
    EXPECT_EQ(toast["message"].toString(), "Export Completed: Tempo 2" +
                                               juce::String::fromUTF8(" \xe2\x80\x94 ") +
                                               archive.getFullPathName());
    EXPECT_EQ(toast["action"]["label"].toString(), "Open Folder");
    EXPECT_EQ(toast["action"]["command"]["type"].toString(), "OPEN_EXPORT_FOLDER");
    EXPECT_EQ(toast["action"]["command"]["path"].toString(), exportsFolder().getFullPathName());

    // The archive: two stems, the MP3 and the link file, all stored, and nothing else left behind.
    const auto& tools = Tools::get();
    const auto listing = juce::StringArray::fromLines(
        text({tools.unzip.getFullPathName(), "-Z1", archive.getFullPathName()}).trim());
    EXPECT_EQ(listing.size(), 4) << listing.joinIntoString(", ");
    EXPECT_TRUE(listing.contains("Tempo 2.mp3"));
    EXPECT_TRUE(listing.contains("Tempo 2.queltolink"));
    const auto methods = text({tools.unzip.getFullPathName(), "-v", archive.getFullPathName()});
    EXPECT_FALSE(methods.contains("Defl")) << methods;
    EXPECT_EQ(
        exportsFolder().findChildFiles(juce::File::findFilesAndDirectories, false, "Export_Temp_*").size(),
        0);

    // Each stem is its layer brought to 120 BPM: shorter by 100/120 and higher by as much.
    juce::String why;
    const auto reopened = reopenWhole(jamName, 2, why);
    ASSERT_TRUE(reopened.has_value()) << why;
    const auto& riff = reopened->back();
    const auto unpacked = unpack(archive);
    std::vector<Sound> stems;
    for (int slot = 0; slot < riff.numSlots(); ++slot)
    {
        if (riff.isSlotFree(slot))
            continue;
        const auto name = "Tempo 2 Layer " + juce::String(slot + 1) + ".wav";
        ASSERT_TRUE(listing.contains(name)) << name;
        const auto stem = readSound(unpacked.getChildFile(name));
        const auto& layer = riff.layerBuffers[size_t(slot)];
        EXPECT_EQ(stem.rate, rate);
        EXPECT_EQ(stem.bits, 24);
        EXPECT_EQ(stem.frames(), int(layer.getNumSamples() / 1.2)) << name;
        const std::vector<float> recorded(layer.getReadPointer(0),
                                          layer.getReadPointer(0) + layer.getNumSamples());
        EXPECT_NEAR(centsBetween(pitchOf(stem.channels[0], rate), pitchOf(recorded, rate)),
                    centsBetween(120, 100), 5.0)
            << name;
        stems.push_back(stem);
    }
    ASSERT_EQ(stems.size(), 2u);

    // The MP3 decodes to thirty seconds: the stems repeated, normalised, faded and clipped.
    const auto decoded = readSound(unpacked.getChildFile("Tempo 2.mp3"));
    const int length = int(30.0 * rate);
    ASSERT_GE(decoded.frames(), length);
    EXPECT_LT(decoded.frames(), length + 4000); // the encoder's delay and padding
    auto expected = normalisedAndFaded(sumOf(stems, length), std::min(length, int(2.0 * rate)),
                                       [](float x) { return std::pow(1.0f - x, 3.0f); });
    for (auto& channel : expected)
        for (auto& x : channel)
            x = quelto::dsp::SoftClipper::shape(x);
    const int delay = delayOf(decoded.channels[0], expected[0]);
    const int fadeStart = length - int(2.0 * rate);
    const double bodyError = errorDb(decoded.channels[0], expected[0], delay, 0, fadeStart);
    const double fadeError =
        errorDb(decoded.channels[0], expected[0], delay, fadeStart, length - int(0.2 * rate));
    RecordProperty("mixdown",
                   ("error " + juce::String(bodyError, 1) + " dB, in the fade " + juce::String(fadeError, 1) +
                    " dB, peak " + juce::String(decoded.peak(), 3) + ", delay " + juce::String(delay))
                       .toStdString());
    EXPECT_LT(bodyError, -30.0);
    EXPECT_LT(fadeError, -25.0);
    EXPECT_NEAR(decoded.peak(), quelto::dsp::SoftClipper::shape(0.98f), 0.02f);
    EXPECT_LT(localPeak(decoded.channels[0], length + delay - int(0.01 * rate), rate), 0.001f);

    // The link file names the jam and the riff, in CR LF lines.
    const auto linkText = unpacked.getChildFile("Tempo 2.queltolink").loadFileAsString();
    EXPECT_TRUE(linkText.contains("\r\n"));
    EXPECT_FALSE(linkText.replace("\r\n", "").containsChar('\n'));
    EXPECT_LT(linkText.indexOf("\"jam_name\""), linkText.indexOf("\"riff_id\""));
    const auto link = juce::JSON::parse(linkText);
    EXPECT_EQ(link["jam_name"].toString(), jamName);
    EXPECT_EQ(link["riff_id"].toString(), ids[1].removeCharacters("-").toLowerCase());

    // Progress of the set: every riff that exists is rendered, in order.
    std::vector<std::pair<juce::String, int>> phases;
    for (const auto& report : reports.progress)
    {
        phases.emplace_back(report["phase"].toString(), int(report["riffIndex"]));
        EXPECT_EQ(int(report["riffCount"]), 2);
    }
    EXPECT_EQ(phases,
              (std::vector<std::pair<juce::String, int>>{
                  {"starting", 0}, {"rendering", 0}, {"rendering", 1}, {"compressing", 2}, {"done", 2}}));

    // The set, as python's XML parser reads it after inflating it.
    const juce::File setFile(reports.progress.back()["path"].toString());
    EXPECT_EQ(setFile.getParentDirectory(), exportsFolder());
    EXPECT_TRUE(setFile.getFileName().startsWith("Ableton_Tempo_Jam_"));
    const auto set = setSummary(setFile);
    EXPECT_EQ(set["root"].toString(), "Ableton");
    EXPECT_EQ(set["majorVersion"].toString(), "11");
    EXPECT_EQ(set["nextPointeeId"].toString(), "30000");
    EXPECT_EQ(set["tempo"].toString(), "120.000000");
    ASSERT_EQ(set["tracks"].size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto& track = set["tracks"][i];
        const auto label = manifests[size_t(i)]["name"].toString();
        EXPECT_EQ(track["id"].toString(), juce::String(10000 * (i + 1)));
        EXPECT_EQ(track["userName"].toString(), label);
        EXPECT_EQ(track["effectiveName"].toString(), label);
        EXPECT_EQ(json(track["slotIds"]), json(juce::Array<juce::var>{"0", "1"}));
        ASSERT_EQ(track["clips"].size(), 1);
        const auto& clip = track["clips"][0];
        EXPECT_EQ(int(clip["slot"]), i);
        EXPECT_EQ(clip["id"].toString(), juce::String(10000 * i + 10100));
        EXPECT_EQ(clip["name"].toString(), label);
        EXPECT_EQ(clip["start"].toString(), "0");
        EXPECT_EQ(clip["end"].toString(), "16.000000"); // four bars at 120
        EXPECT_EQ(clip["warped"].toString(), "true");
        EXPECT_EQ(json(clip["markers"]),
                  json(juce::Array<juce::var>{juce::Array<juce::var>{"0", "0"},
                                              juce::Array<juce::var>{"8.000000", "16.000000"}}));
        const juce::File audio(clip["path"].toString());
        ASSERT_TRUE(audio.existsAsFile()) << audio.getFullPathName();
        EXPECT_EQ(audio.getFileName(), clip["relativePath"].toString());
        EXPECT_EQ(clip["size"].toString(), juce::String(audio.getSize()));

        // Eight seconds at 120, however fast the riff was recorded: resampled, repeated, normalised and faded
        // out smoothly over its last quarter.
        const auto mixdown = readSound(audio);
        EXPECT_EQ(mixdown.channels.size(), 2u);
        EXPECT_EQ(mixdown.bits, 24);
        ASSERT_EQ(mixdown.frames(), int(8.0 * rate));
        if (i == 0)
        {
            EXPECT_NEAR(centsBetween(pitchOf(mixdown.channels[0], rate), 220.0), centsBetween(120, 100),
                        10.0);
        }
        else
        {
            // The same riff as the archive's: its stems make this mixdown.
            const auto expectedSet = normalisedAndFaded(
                sumOf(stems, mixdown.frames()), std::min(mixdown.frames() / 4, int(2.0 * rate)),
                [](float x) { return 1.0f - x * x * (3.0f - 2.0f * x); });
            float largest = 0.0f;
            for (size_t c = 0; c < 2; ++c)
                for (size_t k = 0; k < size_t(mixdown.frames()); ++k)
                    largest = std::max(largest, std::abs(mixdown.channels[c][k] - expectedSet[c][k]));
            EXPECT_LT(largest, 1.0e-4f);
        }
    }
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(set["scenes"][i]["id"].toString(), juce::String(10000 * i + 15000));
        EXPECT_EQ(set["scenes"][i]["name"].toString(), manifests[size_t(i)]["name"].toString());
    }

    // Opened in an instrument that plays another jam, the link file brings its jam and its riff back.
    SessionRig instrument("Another Jam");
    EXPECT_EQ(instrument.controller->loadRiffLink(unpacked.getChildFile("Tempo 2.queltolink")),
              link["riff_id"].toString());
    ASSERT_TRUE(quelto::test::pumpMessagesUntil(
        [&] {
            instrument.play(block, {});
            const auto* playing = instrument.playing();
            return playing != nullptr && playing->audioLoaded.load();
        },
        20000));
    EXPECT_EQ(instrument.sessions->getJamName(), jamName);
    EXPECT_EQ(instrument.playing()->id, riff.id);
    for (int slot = 0; slot < riff.numSlots(); ++slot)
        EXPECT_EQ(instrument.playing()->layerBuffers[size_t(slot)].getNumSamples(),
                  riff.layerBuffers[size_t(slot)].getNumSamples());
}

// A riff whose audio is still on disk waits for it; names with "&", quotes and emoji reach every file name
// and document whole.
TEST_F(PluginExport, RiffsOnDiskExportOnceLoadedUnderAnyJamName)
{
    struct Case
    {
        juce::String jam, display, archive;
    };
    const Case cases[] = {
        {"R&B Night", "R&B 1", "Export_R&B_1.zip"},
        {"\"Live\" Take", "\"Live\" 1", "Export_\"Live\"_1.zip"},
        {juce::String::fromUTF8("\xf0\x9f\xa5\x81 Groove"), juce::String::fromUTF8("\xf0\x9f\xa5\x81 1"),
         juce::String::fromUTF8("Export_\xf0\x9f\xa5\x81_1.zip")},
    };
    // So little memory for riffs that only the one playing is loaded when a jam opens.
    ASSERT_TRUE(quelto::StudioScene::changeActiveScene([](quelto::StudioScene& scene) {
        scene.maxRiffBufferMemoryMB = 1;
        return true;
    }));
    OfflineHost host;
    WsTestClient client;
    ASSERT_TRUE(startPlaying(host, client));
    std::map<juce::String, juce::StringArray> ids;
    for (const auto& c : cases)
    {
        openJam(client, "CREATE_JAM", c.jam);
        recordTwoRiffs(host, client, 4.0, 220.0, 330.0);
        ids[c.jam] = riffIdsOf(c.jam, 2);
    }

    const auto log = quelto::platform::queltoLogsFolder().getChildFile("engine.log");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.jam);
        const auto& riffIds = ids[c.jam];
        ASSERT_EQ(riffIds.size(), 2);
        openJam(client, "LOAD_JAM", c.jam);
        drain(client);
        Reports reports;
        send(client, object({{"type", "EXPORT_RIFF"}, {"riffId", riffIds[0]}, {"duration", 5}}));
        send(client,
             object({{"type", "EXPORT_ALS"}, {"riffIds", juce::Array<juce::var>{riffIds[0], riffIds[1]}}}));
        ASSERT_TRUE(
            collect(client, reports, [](const Reports& r) { return !r.toasts.empty() && r.setDone(); }));
        EXPECT_TRUE(log.loadFileAsString().contains("[Export] Waiting for the audio of riff " +
                                                    riffIds[0].removeCharacters("-").toLowerCase()))
            << "the first riff was in memory already";

        ASSERT_EQ(reports.toasts.size(), 1u);
        EXPECT_EQ(reports.toasts[0]["riff_name"].toString(), c.display);
        const auto archive = exportsFolder().getChildFile(c.archive);
        EXPECT_TRUE(reports.toasts[0]["message"].toString().endsWith(archive.getFullPathName()));
        const auto unpacked = unpack(archive);
        const auto stem = readSound(unpacked.getChildFile(c.display + " Layer 1.wav"));
        EXPECT_EQ(stem.frames(), int(4.0 * rate)); // the whole loop, loaded from disk
        EXPECT_TRUE(unpacked.getChildFile(c.display + ".mp3").existsAsFile());
        EXPECT_EQ(juce::JSON::parse(unpacked.getChildFile(c.display + ".queltolink"))["jam_name"].toString(),
                  c.jam);

        const juce::File setFile(reports.progress.back()["path"].toString());
        EXPECT_TRUE(setFile.getFileName().startsWith("Ableton_" + c.jam.replace(" ", "_") + "_"));
        const auto set = setSummary(setFile);
        ASSERT_EQ(set["tracks"].size(), 2);
        for (int i = 0; i < 2; ++i)
        {
            const auto& clip = set["tracks"][i]["clips"][0];
            const juce::File audio(clip["path"].toString());
            EXPECT_TRUE(audio.existsAsFile()) << audio.getFullPathName();
            EXPECT_TRUE(audio.getFullPathName().contains(c.jam.replace(" ", "_")));
            EXPECT_EQ(clip["size"].toString(), juce::String(audio.getSize()));
        }
    }
}

namespace
{
// The host's audio thread: renders the plug-in block after block as fast as it can, watches each block for
// allocations and locks, and compares every output sample with the one a loop earlier. The test thread
// stays the message thread. Results are read after `finish`.
class AudioThread
{
public:
    struct Phase
    {
        int64_t samples = 0;
        int blocks = 0;
        float largestChange = 0.0f; // against the same place one loop earlier
        double energy = 0.0;
        quelto::test::RealtimeViolations seen;
    };
    enum PhaseName
    {
        settling,
        beforeExport,
        duringExport,
        afterExport,
        phaseCount
    };

    AudioThread(OfflineHost& audioHost, int loopSamples)
        : host(audioHost), loop(loopSamples), earlier(2, std::vector<float>(size_t(loopSamples), 0.0f))
    {
        quelto::test::takeRealtimeViolations();
        thread = std::thread([this] { run(); });
    }
    ~AudioThread() { finish(); }

    void enter(PhaseName next) { phase.store(next); }
    int64_t rendered() const { return total.load(); }
    void finish()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
    }

    std::array<Phase, phaseCount> phases;

private:
    void run()
    {
        juce::AudioBuffer<float> io(16, block);
        juce::MidiBuffer midi;
        int64_t n = 0;
        while (!stop.load())
        {
            io.clear();
            auto& current = phases[size_t(phase.load())];
            {
                const quelto::test::RealtimeScope watch;
                host.processBlock(io, midi);
            }
            const auto seen = quelto::test::takeRealtimeViolations();
            current.seen.allocations += seen.allocations;
            current.seen.frees += seen.frees;
            current.seen.locks += seen.locks;
            for (int i = 0; i < block; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                {
                    const float x = io.getSample(c, i);
                    auto& before = earlier[size_t(c)][size_t(n % loop)];
                    if (n >= loop)
                        current.largestChange = std::max(current.largestChange, std::abs(x - before));
                    before = x;
                    current.energy += double(x) * x;
                }
            current.samples += block;
            ++current.blocks;
            total.store(n);
        }
    }

    OfflineHost& host;
    const int loop;
    std::vector<std::vector<float>> earlier;
    std::atomic<int> phase{settling};
    std::atomic<int64_t> total{0};
    std::atomic<bool> stop{false};
    std::thread thread;
};
} // namespace

// The loop plays on exactly as before while a long export runs beside it.
TEST(PluginExportPlayback, TheLoopPlaysOnUndisturbedWhileAnExportRuns)
{
    OfflineHost host;
    WsTestClient client;
    ASSERT_TRUE(startPlaying(host, client));
    openJam(client, "CREATE_JAM", "Steady Jam");
    command(client, R"({"type":"SET_METRONOME","enabled":false})");
    recordFirstLoop(host, client, 220.0);
    const auto ids = riffIdsOf("Steady Jam", 1);
    ASSERT_EQ(ids.size(), 1);

    const int loop = int(8.0 * rate); // four bars at 120
    AudioThread audio(host, loop);
    const auto renderedPast = [&](int64_t samples) {
        return quelto::test::pumpMessagesUntil([&] { return audio.rendered() >= samples; }, 120000);
    };
    ASSERT_TRUE(renderedPast(3 * loop)); // the loop and whatever follows it settle
    audio.enter(AudioThread::beforeExport);
    ASSERT_TRUE(renderedPast(5 * loop));
    drain(client);
    audio.enter(AudioThread::duringExport);
    Reports reports;
    send(client, object({{"type", "EXPORT_RIFF"}, {"riffId", ids[0]}, {"duration", 120}}));
    const bool exported = collect(client, reports, [](const Reports& r) { return !r.toasts.empty(); });
    audio.enter(AudioThread::afterExport);
    const auto end = audio.rendered() + int64_t(rate);
    ASSERT_TRUE(renderedPast(end));
    audio.finish();
    ASSERT_TRUE(exported);
    ASSERT_TRUE(reports.toasts[0]["message"].toString().startsWith("Export Completed"))
        << json(reports.toasts[0]);

    const auto& before = audio.phases[AudioThread::beforeExport];
    const auto& during = audio.phases[AudioThread::duringExport];
    const auto level = [](const AudioThread::Phase& p) {
        return 10.0 * std::log10(p.energy / double(2 * p.samples));
    };
    RecordProperty("during the export",
                   (juce::String(during.samples / rate, 1) + " s of audio, largest change " +
                    juce::String(during.largestChange, 6) + ", level " + juce::String(level(during), 2) +
                    " dB against " + juce::String(level(before), 2) + " dB before; " +
                    juce::String(during.seen.locks) + " locks in " + juce::String(during.blocks) + " blocks")
                       .toStdString());
    ASSERT_GT(level(before), -40.0) << "the loop is not playing";
    ASSERT_LT(before.largestChange, 1.0e-5f) << "the loop does not repeat exactly even without an export";
    ASSERT_GT(during.samples, int64_t(rate)) << "the export was over before the audio could be watched";
    for (const auto phase : {AudioThread::duringExport, AudioThread::afterExport})
        EXPECT_LT(audio.phases[size_t(phase)].largestChange, 1.0e-5f) << "phase " << phase;
    EXPECT_NEAR(level(during), level(before), 0.01);

    if (quelto::test::realtimeGuardWatches())
        for (const auto phase :
             {AudioThread::beforeExport, AudioThread::duringExport, AudioThread::afterExport})
        {
            const auto& p = audio.phases[size_t(phase)];
            EXPECT_EQ(p.seen.allocations, 0) << "phase " << phase;
            EXPECT_EQ(p.seen.frees, 0) << "phase " << phase;
            // The host and the format wrapper each take an uncontended lock around every block; the export
            // must add none.
            EXPECT_EQ(double(p.seen.locks) / p.blocks, double(before.seen.locks) / before.blocks)
                << "phase " << phase;
        }
}

// The band goes on while a ten-minute mixdown exports: a take captured meanwhile is on disk before the
// export ends, and renaming the open jam or trashing another one does not wait for it.
TEST_F(PluginExport, TakesRenamesAndTrashesDoNotWaitForALongExport)
{
    OfflineHost host;
    WsTestClient client;
    const auto riff = jamWithALoop(host, client, "Long Jam");
    ASSERT_TRUE(riff.isNotEmpty()) << host.getError();
    const auto root = SessionManager::rootFolder();
    ASSERT_TRUE(root.getChildFile("Spare Jam").createDirectory());

    drain(client);
    Reports reports;
    const auto exportStart = juce::Time::getMillisecondCounter();
    send(client, object({{"type", "EXPORT_RIFF"}, {"riffId", riff}, {"duration", 600}}));
    const auto exporting = [](const Reports& r) { return r.toasts.empty(); };
    const auto working = exportsFolder().getChildFile("Export_Temp_Long_1");
    ASSERT_TRUE(collect(client, reports, [&](const Reports&) { return working.isDirectory(); }));

    // Each jam operation follows a tap at once, so that it meets the take's saves still queued. It is timed
    // from its command until it is done on disk, and it and the take must be over while the export runs.
    const auto tap = [&] {
        play(host, 2.0, 330.0);
        send(client, object({{"type", "TRIGGER_SECTION"}, {"bars", 1}, {"playerId", 1}}));
    };
    const auto timed = [&](const juce::var& command, const std::function<bool()>& done) {
        const auto start = juce::Time::getMillisecondCounter();
        send(client, command);
        EXPECT_TRUE(collect(client, reports, [&](const Reports&) { return done(); }));
        EXPECT_TRUE(exporting(reports)) << "the export was over first";
        return int(juce::Time::getMillisecondCounter() - start);
    };
    const auto renamed = root.getChildFile("Renamed Jam");
    tap();
    const int renameMs =
        timed(object({{"type", "RENAME_JAM"}, {"jamId", "Long Jam"}, {"name", "Renamed Jam"}}),
              [&] { return renamed.isDirectory() && !root.getChildFile("Long Jam").exists(); });
    ASSERT_TRUE(collect(client, reports, [&](const Reports&) { return manifestsOf(renamed).size() == 2; }));
    EXPECT_TRUE(exporting(reports)) << "the take was not on disk before the export ended";
    tap();
    const int trashMs = timed(object({{"type", "TRASH_JAM"}, {"jamId", "Spare Jam"}}), [&] {
        return root.getChildFile(".trash").getChildFile("Spare Jam").isDirectory();
    });
    ASSERT_TRUE(collect(client, reports, [&](const Reports&) { return manifestsOf(renamed).size() == 3; }));
    EXPECT_TRUE(exporting(reports)) << "the take was not on disk before the export ended";

    ASSERT_TRUE(collect(client, reports, [](const Reports& r) { return !r.toasts.empty(); }));
    const int exportMs = int(juce::Time::getMillisecondCounter() - exportStart);
    EXPECT_TRUE(reports.toasts[0]["message"].toString().startsWith("Export Completed"))
        << json(reports.toasts[0]);
    EXPECT_EQ(manifestsOf(renamed).size(), 3u) << "the takes are in the jam they were made in";
    RecordProperty("timings",
                   ("rename " + juce::String(renameMs) + " ms, trash " + juce::String(trashMs) +
                    " ms, each just after a tap, during an export of " + juce::String(exportMs) + " ms")
                       .toStdString());
}

// Quitting in the middle of a long export keeps the take just captured and abandons the export, which
// leaves nothing behind.
TEST_F(PluginExport, QuittingDuringALongExportKeepsTheTakeAndDropsTheExport)
{
    const auto jam = SessionManager::rootFolder().getChildFile("Quit Jam");
    const auto working = exportsFolder().getChildFile("Export_Temp_Quit_1");
    int quitMs = 0;
    {
        auto plugin = std::make_unique<OfflineHost>();
        auto& host = *plugin;
        WsTestClient client;
        const auto riff = jamWithALoop(host, client, "Quit Jam");
        ASSERT_TRUE(riff.isNotEmpty()) << host.getError();
        drain(client);
        send(client, object({{"type", "EXPORT_RIFF"}, {"riffId", riff}, {"duration", 600}}));
        ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return working.isDirectory(); }, exportTimeoutMs));
        play(host, 2.0, 330.0);
        command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
        client.close();
        const auto start = juce::Time::getMillisecondCounter();
        plugin.reset();
        quitMs = int(juce::Time::getMillisecondCounter() - start);
    }
    RecordProperty("quit", (juce::String(quitMs) + " ms to unload during the export").toStdString());
    juce::String why;
    EXPECT_TRUE(reopenWhole("Quit Jam", 2, why).has_value()) << why;
    EXPECT_FALSE(working.exists()) << "the abandoned export's working folder is left";
    EXPECT_FALSE(exportsFolder().getChildFile("Export_Quit_1.zip").exists());
}

// An export that cannot write tells the clients why, in the notice form of the toast.
TEST(PluginExportFailure, AnExportThatCannotWriteSendsANotice)
{
    OfflineHost host;
    WsTestClient client;
    const auto riff = jamWithALoop(host, client, "Broken Jam");
    ASSERT_TRUE(riff.isNotEmpty()) << host.getError();

    ASSERT_TRUE(exportsFolder().replaceWithText("a file where the folder should be"));
    drain(client);
    Reports reports;
    send(client, object({{"type", "EXPORT_RIFF"}, {"riffId", riff}}));
    send(client, object({{"type", "EXPORT_ALS"}, {"riffIds", juce::Array<juce::var>{riff}}}));
    ASSERT_TRUE(collect(client, reports, [](const Reports& r) { return r.toasts.size() == 2; }));
    quelto::test::pumpMessages(300);

    juce::StringArray messages;
    for (const auto& toast : reports.toasts)
    {
        juce::StringArray keys;
        for (const auto& property : toast.getDynamicObject()->getProperties())
            keys.add(property.name.toString());
        EXPECT_EQ(keys.joinIntoString(","), "type,message,duration");
        EXPECT_TRUE(toast["duration"].isInt());
        EXPECT_GT(int(toast["duration"]), 0);
        messages.add(toast["message"].toString());
    }
    messages.sort(false);
    EXPECT_TRUE(messages[0].startsWith("Export of Broken 1 failed: ")) << messages[0];
    EXPECT_TRUE(messages[1].startsWith("Live set export failed: ")) << messages[1];
    EXPECT_FALSE(reports.setDone());
    EXPECT_TRUE(exportsFolder().existsAsFile());
}
