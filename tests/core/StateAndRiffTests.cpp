/*
 * Pins down the data that the rest of the program shares: the defaults of the audio state, the
 * mapping between input ids and codes, and how riffs are copied, measured and kept in the history.
 * The riffs use small hand-made buffers, so the expected peaks and samples can be worked out by
 * hand. Several defaults are deliberate special values, such as -1 for no owner or no input.
 */
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <gtest/gtest.h>

TEST(QueltoAudioState, FreshRecordHoldsTheDefaults)
{
    const QueltoAudioState state;
    EXPECT_EQ(state.bpm.load(), 120.0);
    EXPECT_FLOAT_EQ(state.pumpDepth.load(), 0.85f);
    EXPECT_FLOAT_EQ(state.metronomeLevel.load(), 1.0f);
    EXPECT_EQ(state.firstLoopLatencyMs.load(), 7);
    EXPECT_EQ(state.themeColor.load(), 0xFF57DEE3u);
    for (int p = 0; p < QueltoAudioState::numPlayers; ++p)
    {
        EXPECT_FALSE(state.playerSlotActive[p].load());
        EXPECT_TRUE(state.monitorOn[p].load());
        EXPECT_FLOAT_EQ(state.levelRiderTarget[p].load(), -12.0f);
        EXPECT_FLOAT_EQ(state.levelRiderSpeed[p].load(), 0.1f);
        // All eight bits are set, so each player starts with every layer selected.
        EXPECT_EQ(state.playerSelectedLayers[p].load(), 0xFF);
        for (int k = 0; k < QueltoAudioState::numInputSlots; ++k)
        {
            EXPECT_FLOAT_EQ(state.inputGains[p][k].load(), 1.0f);
            // Only the first input slot of the first player starts with an input, code 0 or
            // "mono_1"; the others hold -1.
            EXPECT_EQ(state.playerInputCodes[p][k].load(), p == 0 && k == 0 ? 0 : -1);
        }
    }
    for (auto& owner : state.fxOwner)
        EXPECT_EQ(owner.load(), -1);
    for (auto& note : state.heldNotes)
        EXPECT_EQ(note.load(), -1);
    EXPECT_EQ(state.multiFilterPoles[0].load(), 4);
    EXPECT_EQ(state.multiFilterPoles[1].load(), 2);
    EXPECT_EQ(state.getLastTouchedName(), "Lowpass");
}

TEST(QueltoAudioState, LastTouchedNameKeepsWholeCharactersWithin63Bytes)
{
    QueltoAudioState state;
    state.setLastTouchedName(juce::String::repeatedString("ab", 40));
    EXPECT_EQ(state.getLastTouchedName().getNumBytesAsUTF8(), 63);
    // Each character takes two bytes, so a plain cut at 63 bytes would leave half of the 32nd.
    state.setLastTouchedName(juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 40));
    EXPECT_EQ(state.getLastTouchedName().getNumBytesAsUTF8(), 62); // 31 two-byte characters
}

// Mono inputs map to their number less one, and stereo pairs to 100 plus their number less one, so
// "stereo_3" is 102. Ids that are disabled, incomplete or not numeric give -1.
TEST(InputCode, ReadsAndWritesInputIds)
{
    struct Case
    {
        const char* id;
        int code;
    };
    for (auto [id, code] :
         {Case{"mono_1", 0}, Case{"mono_16", 15}, Case{"stereo_1", 100}, Case{"stereo_3", 102},
          Case{"disabled_mono_1", -1}, Case{"mono_", -1}, Case{"mono_x", -1}, Case{"", -1}})
    {
        EXPECT_EQ(quelto::InputCode::fromInputId(id), code) << id;
        // Rejected ids share the code -1, so only valid codes can be turned back into their id.
        if (code >= 0)
        {
            EXPECT_EQ(quelto::InputCode::toInputId(code), id);
        }
    }
    // Channels count from zero: the third pair, code 102, starts at 2 * 2 = 4 and covers channels
    // 4 and 5.
    EXPECT_EQ(quelto::InputCode::firstChannel(102), 4);
    EXPECT_EQ(quelto::InputCode::channelCount(102), 2);
    EXPECT_EQ(quelto::InputCode::firstChannel(-1), -1);
}

namespace
{
// Sample i has the magnitude (i + 1) / 1000, so a peak tells which sample it came from. The second
// channel is the negative of the first.
juce::AudioBuffer<float> ramp(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, (c == 1 ? -1.0f : 1.0f) * float(i + 1) / 1000.0f);
    return buffer;
}
} // namespace

TEST(Riff, NewRiffHasItsDefaults)
{
    const Riff riff;
    EXPECT_EQ(riff.bpm, 120.0);
    EXPECT_EQ(riff.bars, 1.0f);
    EXPECT_EQ(riff.layers, 1);
    EXPECT_TRUE(riff.layerBuffers.empty());
    EXPECT_EQ(riff.source, "Microphone");
    EXPECT_EQ(riff.sourceSampleRate, 44100.0);
    // A new riff has no audio to wait for, so it counts as loaded.
    EXPECT_TRUE(riff.audioLoaded.load());
    EXPECT_EQ(quelto::riffIdToText(riff.id).length(), 32);
    EXPECT_EQ(riff.barsOf(3), 1.0f); // short lists read as their defaults
    EXPECT_EQ(riff.gainOf(7), 1.0f);
}

// There are 64 bins, each the sample count divided by 64 and rounded down. For 130 samples the
// width is 2: bin 0 peaks at sample 1 with 0.002, bin 63 at sample 127 with 0.128, and the last
// two samples are left out. An empty buffer gives zeros.
TEST(Riff, PeaksCoverWholeBinsOnly)
{
    Riff riff;
    riff.layerBuffers.push_back(ramp(2, 100));
    riff.layerBuffers.push_back(ramp(1, 130));
    riff.layerBuffers.emplace_back();
    riff.computePeaks();
    ASSERT_EQ(riff.waveformPeaks.size(), 3u);
    EXPECT_FLOAT_EQ(riff.waveformPeaks[0][0], 0.001f);
    EXPECT_FLOAT_EQ(riff.waveformPeaks[0][63], 0.064f); // width 1: the last 36 samples fall in no bin
    EXPECT_FLOAT_EQ(riff.waveformPeaks[1][0], 0.002f);  // width 2
    EXPECT_FLOAT_EQ(riff.waveformPeaks[1][63], 0.128f);
    for (float peak : riff.waveformPeaks[2])
        EXPECT_EQ(peak, 0.0f);
}

TEST(Riff, DeepCopyOwnsItsSamples)
{
    float outside[8] = {0.5f};
    float* channels[] = {outside};
    Riff riff;
    // This buffer only refers to the outside array. Copying such a JUCE buffer copies the
    // reference, so the plain copy still depends on that memory, while deepCopy allocates its own.
    riff.layerBuffers.emplace_back(channels, 1, 8);
    const Riff shallow(riff);
    const Riff deep = riff.deepCopy();
    EXPECT_EQ(shallow.layerBuffers[0].getReadPointer(0), outside);
    EXPECT_NE(deep.layerBuffers[0].getReadPointer(0), outside);
    EXPECT_EQ(deep.layerBuffers[0].getSample(0, 0), 0.5f);
    EXPECT_EQ(deep.id, riff.id);
}

TEST(Riff, CopiesAndMovesCarryTheIdTheListsAndTheLoadFlags)
{
    Riff riff;
    riff.name = "take";
    riff.layerKickMidi = {{{480, 100}}};
    // Set away from its default of true, so a copy that dropped the flag would be noticed.
    riff.audioLoaded = false;
    riff.loadRequested = true;
    riff.slotsLoaded = 3;
    const auto carries = [&](const Riff& copy, const char* how) {
        EXPECT_EQ(copy.id, riff.id) << how;
        EXPECT_EQ(copy.name, "take") << how;
        ASSERT_EQ(copy.layerKickMidi.size(), 1u) << how;
        EXPECT_EQ(copy.layerKickMidi[0][0].pos, 480) << how;
        EXPECT_FALSE(copy.audioLoaded.load()) << how;
        EXPECT_TRUE(copy.loadRequested.load()) << how;
        EXPECT_EQ(copy.slotsLoaded.load(), 3) << how;
    };
    const Riff copied(riff);
    carries(copied, "copied");
    Riff assigned;
    assigned = riff;
    carries(assigned, "assigned");
    // Moves start from a fresh copy, so riff stays intact as the reference for the later checks.
    Riff source(riff);
    const Riff moved(std::move(source));
    carries(moved, "moved");
    Riff assignedSource(riff), moveAssigned;
    moveAssigned = std::move(assignedSource);
    carries(moveAssigned, "move-assigned");
}

TEST(RiffHistory, IndexesByIdAndCountsRevisions)
{
    RiffHistory history;
    Riff first;
    first.computePeaks();
    // The copy keeps the id, which gives the history two riffs with the same one.
    Riff twin(first);
    twin.name = "twin";
    history.addRiff(std::move(first));
    history.addRiff(std::move(twin));
    EXPECT_EQ(history.riffs.size(), 2u);
    EXPECT_EQ(history.revision.load(), 2);
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        EXPECT_EQ(history.indexOf(history.riffs[0].id), 1); // the later of two riffs with one id
    }
    // Taken by value, because the riff it comes from is about to be removed.
    const auto id = history.riffs[0].id;
    EXPECT_FALSE(history.removeRiff(juce::Uuid()));
    // Removing an unknown id changes nothing, so the revision stays at 2.
    EXPECT_EQ(history.revision.load(), 2);
    EXPECT_TRUE(history.getWaveformPeaks(juce::Uuid()).empty());
    EXPECT_TRUE(history.removeRiff(id));
    // One call removed both riffs with this id and counted as a single revision, the third.
    EXPECT_TRUE(history.riffs.empty());
    history.clear();
    // Clearing counts as a revision even though the history was already empty.
    EXPECT_EQ(history.revision.load(), 4);
}
