// The sound-pack download through the built plug-in, in an empty home folder, from a server on loopback:
// a good pack is heard at once; a missing one, a cut connection and a hostile archive each say so and leave
// the documents folder as it was.
#include "InstrumentRig.h"

#include "support/LoopbackHttpServer.h"
#include "support/Pitch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quelto::test;

namespace
{
constexpr double probeHz = 1000.0;

juce::File documents()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

// Every file and folder below the documents folder, by path, except the instrument's own folder itself,
// which the download makes first (what it then holds is listed).
juce::StringArray everythingIn(const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator(
             folder, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        paths.add(entry.getFile().getRelativePathFrom(folder));
    for (const auto& hidden : folder.findChildFiles(juce::File::findFiles, true, ".*"))
        paths.add(hidden.getRelativePathFrom(folder));
    paths.removeString("Quelto");
    paths.sort(false);
    return paths;
}

// A second of a pure tone as a WAV file: a kick no factory kit has.
juce::MemoryBlock probeKick()
{
    juce::MemoryBlock bytes;
    {
        auto* out = new juce::MemoryOutputStream(bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(out, 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone(1, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(
                0, i, 0.5f * float(std::sin(2.0 * juce::MathConstants<double>::pi * probeHz * i / 48000.0)));
        writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
    }
    return bytes;
}

// The factory pack with extra entries.
juce::MemoryBlock packWith(const std::vector<std::pair<juce::String, juce::MemoryBlock>>& extra)
{
    juce::ZipFile factory(juce::File(QUELTO_SOUND_PACK));
    juce::ZipFile::Builder builder;
    for (int i = 0; i < factory.getNumEntries(); ++i)
    {
        std::unique_ptr<juce::InputStream> in(factory.createStreamForEntry(i));
        juce::MemoryBlock content;
        in->readIntoMemoryBlock(content);
        builder.addEntry(new juce::MemoryInputStream(content, true), 0, factory.getEntry(i)->filename,
                         juce::Time::getCurrentTime());
    }
    for (const auto& [name, content] : extra)
        builder.addEntry(new juce::MemoryInputStream(content, true), 0, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock text(const char* content)
{
    return {content, std::strlen(content)};
}

// Asks the plug-in for the pack at `url` and waits for the toast that tells how it went.
juce::String download(InstrumentRig& rig, const juce::String& url)
{
    ::setenv("QUELTO_SOUND_PACK_URL", url.toRawUTF8(), 1);
    rig.client.sendFrame(R"({"type":"DOWNLOAD_SOUND_PACK"})");
    for (int waited = 0; waited < 60000; waited += 100)
    {
        pumpMessages(50);
        while (const auto frame = rig.client.readFrame(50))
        {
            const auto message = juce::JSON::parse(juce::String::fromUTF8(frame->payload.c_str()));
            if (message["type"].toString() == "SHOW_TOAST")
                return message["message"].toString();
        }
    }
    return "no toast";
}
} // namespace

TEST(SoundPack, AGoodPackIsHeardAtOnceWithoutARestart)
{
    LoopbackHttpServer server;
    server.serve("/pack.zip",
                 {200, packWith({{"drums/01_BD_Kick/0 Probe Kick.wav", probeKick()}}), false, {}});
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    const auto bundledKick = rig.hit(1, 36, 0.5);

    EXPECT_EQ(download(rig, server.url("/pack.zip")),
              juce::String::fromUTF8("Samples downloaded \xe2\x80\x94 drums, synth & bass ready!"));
    const auto published = rig.state();
    EXPECT_EQ(published["soundPack"]["status"].toString(), "ready");
    EXPECT_TRUE(documents().getChildFile("Quelto/drums/01_BD_Kick/0 Probe Kick.wav").existsAsFile());
    EXPECT_TRUE(documents().getChildFile("Quelto/multisamples/quelto_bank.json").existsAsFile());
    EXPECT_FALSE(documents().getChildFile("Quelto/.soundpack_v1.zip.part").exists());

    // The pack's own kick is the first of the kick pool now, and the pad plays it.
    rig.command(R"({"type":"DRUM_SET_SAMPLE","slot":0,"sampleIndex":0})");
    rig.ringOut();
    const auto probe = rig.hit(1, 36, 0.5);
    const double hz = pitchOf(probe.data() + rig.at(0.1), int(rig.at(0.2)), rig.sampleRate, 200.0);
    EXPECT_NEAR(hz, probeHz, 1.0) << "the bundled kick measured "
                                  << pitchOf(bundledKick.data() + rig.at(0.1), int(rig.at(0.2)),
                                             rig.sampleRate, 200.0);
    // The synth plays from the pack's bank, in tune.
    rig.ringOut();
    const auto note = rig.hit(2, 69, 1.0);
    EXPECT_NEAR(
        1200.0 *
            std::log2(pitchOf(note.data() + rig.at(0.5), int(rig.at(0.4)), rig.sampleRate, 80.0) / 440.0),
        0.0, 5.0);
}

TEST(SoundPack, AMissingPackACutConnectionAndAHostileArchiveSaySoAndLeaveNothingBehind)
{
    LoopbackHttpServer server;
    const auto good = packWith({});
    server.serve("/cut.zip", {200, good, true, {}});
    server.serve("/climbs.zip", {200, packWith({{"drums/../../../outside.txt", text("x")}}), false, {}});
    server.serve("/elsewhere.zip", {200, packWith({{"StudioScenes/Default.json", text("{}")}}), false, {}});
    server.serve("/empty.zip", {200, text("not a zip at all"), false, {}});
    juce::MemoryOutputStream soundless;
    {
        juce::ZipFile::Builder builder;
        builder.addEntry(new juce::MemoryInputStream(text("{}"), true), 0, "multisamples/quelto_bank.json",
                         juce::Time::getCurrentTime());
        builder.writeToStream(soundless, nullptr);
    }
    server.serve("/soundless.zip", {200, soundless.getMemoryBlock(), false, {}});
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    const auto before = everythingIn(documents());

    struct Case
    {
        const char* path;
        const char* toastStart;
    };
    for (const auto [path, toastStart] :
         {Case{"/missing.zip", "Download failed (HTTP 404)"}, Case{"/cut.zip", "Download failed"},
          Case{"/climbs.zip", "Extraction failed"}, Case{"/elsewhere.zip", "Extraction failed"},
          Case{"/empty.zip", "Downloaded sound pack archive was empty or corrupt."},
          Case{"/soundless.zip", "Downloaded sound pack archive was empty or corrupt."}})
    {
        const auto toast = download(rig, server.url(path));
        EXPECT_TRUE(toast.startsWith(toastStart)) << path << ": " << toast;
        EXPECT_EQ(rig.state()["soundPack"]["status"].toString(), "error") << path;
        EXPECT_EQ(everythingIn(documents()).joinIntoString(", "), before.joinIntoString(", ")) << path;
        EXPECT_FALSE(documents().getSiblingFile("outside.txt").exists()) << path;
        EXPECT_FALSE(documents().getParentDirectory().getSiblingFile("outside.txt").exists()) << path;
    }
    // Without an address it says so too.
    EXPECT_TRUE(download(rig, {}).contains("address"));
}
