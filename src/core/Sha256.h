#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quelto
{
// SHA-256 (FIPS 180-4), fed piece by piece. Layer ids hash whole takes of audio on the way from a capture to
// the speakers, so the digest runs on the processor's own SHA instructions where it has them (several times
// faster than portable code) and on portable code elsewhere; both give the same digest.
class Sha256
{
public:
    using Digest = std::array<uint8_t, 32>;

    // `portableOnly` keeps to the portable code whatever the processor offers (to compare the two).
    explicit Sha256(bool portableOnly = false) noexcept;

    void add(const void* data, size_t bytes) noexcept;
    // The digest of everything added; the hasher is spent afterwards.
    Digest finish() noexcept;

    // 64 lower-case hexadecimal digits.
    static std::string toHex(const Digest& digest);
    // Whether this processor has the SHA instructions.
    static bool hasShaInstructions() noexcept;

private:
    void compress(const uint8_t* blocks, size_t count) noexcept;

    std::array<uint32_t, 8> state;
    std::array<uint8_t, 64> pending{};
    size_t pendingBytes = 0;
    uint64_t totalBytes = 0;
    bool accelerated;
};
} // namespace quelto
