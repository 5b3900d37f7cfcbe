#include "core/Sha256.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
std::string digestOf(const std::vector<uint8_t>& bytes, bool portableOnly, size_t piece)
{
    quelto::Sha256 hasher(portableOnly);
    for (size_t at = 0; at < bytes.size(); at += piece)
        hasher.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return quelto::Sha256::toHex(hasher.finish());
}
} // namespace

// Both the portable code and the processor's instructions (where this machine has them) against the
// framework's digest, at the lengths where the padding changes shape, fed whole and in uneven pieces.
TEST(Sha256, MatchesTheReferenceDigestAtEveryPaddingBoundary)
{
    std::mt19937 random(7);
    for (const size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 3 * 65536 + 17})
    {
        std::vector<uint8_t> bytes(length);
        for (auto& byte : bytes)
            byte = uint8_t(random());
        const auto expected =
            juce::SHA256(bytes.data(), bytes.size()).toHexString().toLowerCase().toStdString();
        for (const bool portableOnly : {true, false})
            for (const size_t piece : {length + 1, size_t(1), size_t(7), size_t(64), size_t(65536)})
                EXPECT_EQ(digestOf(bytes, portableOnly, std::max<size_t>(piece, 1)), expected)
                    << "length " << length << ", pieces of " << piece << (portableOnly ? ", portable" : "");
    }
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(digestOf(abc, false, 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
