/*
 * Computes SHA-256 digests from input of any length, handed over in pieces of any size. add()
 * fills up the block left over from the call before, then sends whole 64-byte blocks to compress()
 * and keeps the rest for later. compress() runs one of two block loops, portable or built on the
 * processor's SHA instructions, and both read and leave the eight state words in the same order.
 * finish() pads by calling add() itself, so it changes the counters and the state and must come
 * last.
 */
#include "core/Sha256.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELTO_SHA_X86 1
#include <immintrin.h>
#else
#define QUELTO_SHA_X86 0
#endif

namespace quelto
{
namespace
{
constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie in 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value. The calls here pass 2 to 25.
constexpr uint32_t rotr(uint32_t x, int n) noexcept
{
    return (x >> n) | (x << (32 - n));
}

uint32_t bigEndianAt(const uint8_t* p) noexcept
{
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would
    // run into the sign bit. The bytes 00 00 01 02 give 258 on any processor.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void compressPortable(uint32_t* state, const uint8_t* data, size_t count) noexcept
{
    for (; count > 0; --count, data += 64)
    {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = bigEndianAt(data + 4 * t);
        // Each later word draws on words 2, 7, 15 and 16 places back, so the schedule has to be
        // filled in rising order.
        for (int t = 16; t < 64; ++t)
        {
            const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t)
        {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                roundConstants[t] + w[t];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The letters move down from h to a so that each takes its neighbour's old value. t1
            // and t2 are taken before the first move, and e needs d before d is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if QUELTO_SHA_X86
// Four rounds a step, the state held as the instructions want it: (A, B, E, F) and (C, D, G, H).
__attribute__((target("sha,sse4.1"))) void compressWithShaInstructions(uint32_t* state, const uint8_t* data,
                                                                       size_t count) noexcept
{
    // Reverses the bytes within each 32-bit lane, as bigEndianAt does for one word.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // Named from the highest lane down: the two shuffles above put A, B and E, F side by side, so
    // this joins the upper half of efgh to the lower half of dcba. The blend below gathers C, D,
    // G, H in the same way.
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);

    for (; count > 0; --count, data += 64)
    {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i words[4];
        for (int step = 0; step < 16; ++step)
        {
            // The four vectors form a ring of the last sixteen words. At step 4, words[0] still
            // holds w[0] to w[3], the words 16 places back, and is overwritten with w[16] to
            // w[19].
            __m128i& w = words[step % 4];
            if (step < 4)
                w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * step)),
                                     byteSwap);
            else
            {
                // w[t] = w[t-16] + s0(w[t-15]) + w[t-7] + s1(w[t-2]), four words at a time.
                const __m128i& last = words[(step + 3) % 4];
                const __m128i& beforeLast = words[(step + 2) % 4];
                w = _mm_sha256msg1_epu32(w, words[(step + 1) % 4]);
                // Shifting the pair by one word yields w[t-7] to w[t-4], which straddle the two
                // vectors.
                w = _mm_add_epi32(w, _mm_alignr_epi8(last, beforeLast, 4));
                w = _mm_sha256msg2_epu32(w, last);
            }
            __m128i message = _mm_add_epi32(
                w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * step)));
            // The instruction does two rounds with the low two message words and returns the new
            // A, B, E, F. The old abef is by then the new C, D, G, H, so the two variables swap
            // roles here and swap back after the second pair of rounds.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Undoes the packing at the top, so that state is stored as A to H again, the order
    // compressPortable works on.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif
} // namespace

Sha256::Sha256(bool portableOnly) noexcept
    : state(initialState), accelerated(!portableOnly && hasShaInstructions())
{
}

bool Sha256::hasShaInstructions() noexcept
{
#if QUELTO_SHA_X86
    // Both are needed, since the accelerated function is built for SHA and SSE4.1 together. The
    // processor is asked once and the answer kept.
    static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    return has;
#else
    return false;
#endif
}

void Sha256::compress(const uint8_t* blocks, size_t count) noexcept
{
#if QUELTO_SHA_X86
    if (accelerated)
    {
        compressWithShaInstructions(state.data(), blocks, count);
        return;
    }
#endif
    compressPortable(state.data(), blocks, count);
}

void Sha256::add(const void* data, size_t bytes) noexcept
{
    auto* in = static_cast<const uint8_t*>(data);
    totalBytes += bytes;
    if (pendingBytes > 0)
    {
        // With 40 bytes pending and 100 arriving, 24 complete the block, one whole block is hashed
        // straight from the input and 12 bytes stay pending.
        const size_t taken = std::min(bytes, pending.size() - pendingBytes);
        std::memcpy(pending.data() + pendingBytes, in, taken);
        pendingBytes += taken;
        in += taken;
        bytes -= taken;
        // Without this return the code below would set pendingBytes to 0 and lose the partial
        // block.
        if (pendingBytes < pending.size())
            return;
        compress(pending.data(), 1);
        pendingBytes = 0;
    }
    if (const size_t whole = bytes / 64; whole > 0)
    {
        compress(in, whole);
        in += whole * 64;
        bytes -= whole * 64;
    }
    std::memcpy(pending.data(), in, bytes);
    pendingBytes = bytes;
}

Sha256::Digest Sha256::finish() noexcept
{
    // Taken before the padding goes through add(), which counts those bytes too.
    const uint64_t bits = totalBytes * 8;
    uint8_t tail[72] = {0x80};
    // Room is needed for the 0x80 byte and the 8 length bytes. With 3 bytes pending, 53 + 8 fill
    // one block; with 60 pending, 60 + 8 fill a second one. The longest case, 56 pending, takes 64
    // + 8 = 72 bytes, the size of tail.
    const size_t padding = (pendingBytes < 56 ? 56 : 120) - pendingBytes;
    for (int i = 0; i < 8; ++i)
        tail[padding + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
    add(tail, padding + 8);

    Digest digest;
    for (size_t i = 0; i < 8; ++i)
        for (size_t b = 0; b < 4; ++b)
            digest[4 * i + b] = uint8_t(state[i] >> (24 - 8 * b));
    return digest;
}

std::string Sha256::toHex(const Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const auto byte : digest)
    {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}
} // namespace quelto
