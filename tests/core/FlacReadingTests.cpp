#include "core/FlacReading.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

namespace
{
// A stereo FLAC of `frames` frames of a ramp, written by the framework's encoder.
juce::MemoryBlock flacOf(int frames)
{
    juce::AudioBuffer<float> audio(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample(c, i, float((i * 7 + c * 13) % 2000) / 2000.0f - 0.5f);
    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::FlacAudioFormat().createWriterFor(stream.get(), 48000.0, 2, 16, {}, 0));
        EXPECT_NE(writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer(audio, 0, frames);
    }
    return bytes;
}

// STREAMINFO follows the "fLaC" mark and its four-byte block header; its 36 bits of total samples start
// at the low nibble of byte 13 of the block.
void declareLength(juce::MemoryBlock& bytes, uint64_t total)
{
    auto* b = static_cast<uint8_t*>(bytes.getData()) + 8;
    b[13] = uint8_t((b[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[14 + i] = uint8_t(total >> (24 - 8 * i));
}
} // namespace

TEST(FlacReading, DecodesAGoodFileLongerThanTheFirstAllocationWhole)
{
    const juce::TemporaryFile file(".flac");
    const int frames = 1500000; // past the first allocation, so the buffer grows as frames decode
    ASSERT_TRUE(file.getFile().replaceWithData(flacOf(frames).getData(), flacOf(frames).getSize()));
    quelto::WholeFlac whole;
    EXPECT_EQ(quelto::decodeWholeFlac(file.getFile(), whole), "");
    ASSERT_EQ(whole.buffer.getNumSamples(), frames);
    EXPECT_EQ(whole.sampleRate, 48000.0);
    EXPECT_NEAR(whole.buffer.getSample(1, frames - 1), float(((frames - 1) * 7 + 13) % 2000) / 2000.0f - 0.5f,
                1e-4f);
}

TEST(FlacReading, AHeaderThatClaimsGigabytesIsAnsweredWithoutTakingThem)
{
    auto bytes = flacOf(48000);
    declareLength(bytes, (uint64_t(1) << 31) - 1); // about 17 GB of stereo floats
    const juce::TemporaryFile file(".flac");
    ASSERT_TRUE(file.getFile().replaceWithData(bytes.getData(), bytes.getSize()));
    // Without sanitisers (whose shadow memory needs the address space), a limit of a few gigabytes makes
    // any attempt to take what the header claims fail outright.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit limited = before;
    limited.rlim_cur = rlim_t(8) << 30;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
#endif
    quelto::WholeFlac whole;
    const auto problem = quelto::decodeWholeFlac(file.getFile(), whole);
    setrlimit(RLIMIT_AS, &before);
    EXPECT_TRUE(problem.startsWith("it ends after 48000 of")) << problem;
    EXPECT_EQ(whole.buffer.getNumSamples(), 0);
}
