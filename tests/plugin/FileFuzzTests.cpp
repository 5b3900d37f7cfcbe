// The files the instrument reads back may have been edited by hand, copied badly or written by another
// version. The command fuzz run's mutations, applied to their values, must leave the built plug-in
// running with finite output.
#include "PluginRig.h"

#include "core/QueltoAudioState.h"
#include "core/scene/StudioScene.h"
#include "DSP/FXController.h"
#include "DSP/pads/FXPresetManager.h"
#include "session/LayerIdentity.h"
#include "session/SessionFixtures.h"
#include "session/SessionManager.h"
#include "support/CommandMutator.h"

#include <gtest/gtest.h>

namespace
{
// A jam of two riffs, a scene of three players with their effect settings, and the input effect and pad
// knob defaults, as the instrument wrote them: every JSON file it reads back, with its original content.
std::vector<std::pair<juce::File, juce::var>> writtenFiles()
{
    quelto::StudioScene scene;
    scene.players.resize(3);
    for (int p = 0; p < 3; ++p)
    {
        scene.players[size_t(p)].id = p + 1;
        scene.players[size_t(p)].assignedInputs = {"stereo_" + juce::String(p + 1), "disabled_mono_2"};
    }
    EXPECT_TRUE(scene.save());
    SessionManager session;
    EXPECT_TRUE(session.createJam("gig", "x"));
    session.setJamName("gig");
    session.syncJamPlayers();
    for (int i = 0; i < 2; ++i)
    {
        auto riff = quelto::test::makeRiff(2, 4800, i + 1);
        riff.captureTime = 1000 * (i + 1);
        quelto::layer_identity::assignMissingLayerIds(riff);
        session.syncRiffToDisk(riff);
        session.saveSingleRiffManifest(riff);
    }
    EXPECT_TRUE(session.flushPendingSaves(60000));
    quelto::dsp::SlotParameterSet knobs;
    knobs[1].setKnob(2, 0.25f);
    quelto::dsp::FXPresetManager::saveFXDefaults(knobs);
    QueltoAudioState state;
    quelto::dsp::FXController effects(state);
    effects.loadFactoryDefaults();
    for (int player = 1; player <= 3; ++player)
        effects.saveInputFxParams(player); // into the scene, and as the input effect defaults

    std::vector<std::pair<juce::File, juce::var>> files;
    auto keep = [&](const juce::File& file) { files.emplace_back(file, juce::JSON::parse(file)); };
    for (const auto& file :
         juce::File(session.getJamPath()).findChildFiles(juce::File::findFiles, false, "*.json"))
        keep(file);
    keep(quelto::StudioScene::sceneFile("default"));
    keep(quelto::dsp::FXPresetManager::getSettingsFile());
    keep(quelto::dsp::FXController::userDefaultsFile());
    return files;
}
} // namespace

// Round after round, about a quarter of the values of every file are mutated before the plug-in starts
// and opens the jam while audio runs on all sixteen inputs.
TEST(FileFuzz, MutatedScenesManifestsAndKnobDefaultsAreReadBackSafely)
{
    const auto files = writtenFiles();
    ASSERT_GE(files.size(), 6u); // two manifests, the jam's own file, the scene, both kinds of defaults
    quelto::test::Mutator mutator(20261230);
    for (int round = 0; round < 12; ++round)
    {
        for (const auto& [file, original] : files)
            ASSERT_TRUE(file.replaceWithText(mutator.mutatedJson(original, 4))) << file.getFullPathName();
        quelto::test::OfflineHost host;
        ASSERT_TRUE(host.isLoaded()) << host.getError();
        host.prepare(48000.0, 256);
        WsTestClient client;
        ASSERT_TRUE(client.connect(3456) && client.readUntil("STATE_FULL", 10000).has_value()) << round;
        client.sendFrame(R"({"type":"LOAD_JAM","jamId":"gig"})");
        int64_t nonFinite = 0;
        for (int second = 0; second < 2; ++second)
        {
            const auto out = host.render(
                48000, [](int) { return 256; },
                [](int channel, int64_t at) {
                    return 0.2f * float(std::sin(double(at) * 0.01 * (channel + 1)));
                });
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int k = 0; k < out.getNumSamples(); ++k)
                    nonFinite += std::isfinite(out.getSample(c, k)) ? 0 : 1;
            quelto::test::pumpMessages(200);
            while (client.readFrame(0).has_value())
            {
            }
        }
        EXPECT_EQ(nonFinite, 0) << "round " << round;
        client.close();
        host.release();
    }
}
