#include "DSP/stretch/BandlimitedReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelto::dsp
{
namespace
{
constexpr double passBand = 0.92; // of the output's Nyquist frequency
constexpr double kaiserBeta = 9.0;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The kernel between two table points is a straight line: its start and its slope, stored side by side.
// Beyond the kernel's end the segments are zero, so that the lookup needs no test; they reach as far as any
// tap can (half a kernel of at most zeroCrossings + 1 samples of the pass band).
struct Segment
{
    float value, slope;
};

const std::vector<Segment>& table()
{
    static const std::vector<Segment> segments = [] {
        constexpr int resolution = BandlimitedReader::resolution;
        constexpr int end = BandlimitedReader::zeroCrossings * resolution;
        std::vector<float> t(end + 1);
        for (int i = 0; i <= end; ++i)
        {
            const double u = double(i) / resolution;
            const double ratio = std::min(1.0, u / BandlimitedReader::zeroCrossings);
            const double window =
                besselI0(kaiserBeta * std::sqrt(1.0 - ratio * ratio)) / besselI0(kaiserBeta);
            const double sinc = u == 0.0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
            t[size_t(i)] = float(sinc * window);
        }
        std::vector<Segment> s(size_t(end + resolution + 1), Segment{0.0f, 0.0f});
        for (int i = 0; i < end; ++i)
            s[size_t(i)] = {t[size_t(i)], t[size_t(i) + 1] - t[size_t(i)]};
        return s;
    }();
    return segments;
}

double cutoff(double speed) noexcept
{
    return passBand * std::min(1.0, 1.0 / std::max(speed, 1e-6));
}

const std::vector<float>& polyphase();

// The weights of the taps around a read position `frac` (0..1) past its sample, normalised. `frac` may be
// 1: the row at the end of a table of phases stands for the next sample, still counted from this one.
int kernelRow(double frac, double speed, float* out) noexcept;
} // namespace

void BandlimitedReader::warmUp()
{
    (void)table();
    (void)polyphase();
}

namespace
{
constexpr int phases = BandlimitedReader::phases;

// At speeds up to 1 the kernel depends on the fractional position only: one normalised row per phase,
// with one row more so that neighbouring rows can be interpolated.
const std::vector<float>& polyphase()
{
    static const std::vector<float> rows = [] {
        const int half = BandlimitedReader::halfWidth(1.0), taps = 2 * half;
        std::vector<float> r(size_t((phases + 1) * taps));
        std::vector<float> row(size_t(BandlimitedReader::maxTaps + 2));
        for (int p = 0; p <= phases; ++p)
        {
            kernelRow(double(p) / phases, 1.0, row.data());
            std::copy(row.begin(), row.begin() + taps, r.begin() + p * taps);
        }
        return r;
    }();
    return rows;
}

// The two rows of weights around `position`'s phase, and how far it lies from the first to the second.
struct RowPair
{
    const float* a;
    const float* b;
    float f;
};

RowPair rowsAround(const float* rows, int taps, int phases, double position) noexcept
{
    const double frac = position - std::floor(position);
    const double scaled = frac * phases;
    const int row = std::min(int(scaled), phases - 1);
    const float* a = rows + row * taps;
    return {a, a + taps, float(scaled - row)};
}

// The weights at `position` from a table of phases + 1 rows of `taps` weights each.
int interpolateRows(const float* rows, int taps, int phases, double position, float* out) noexcept
{
    const auto [a, b, f] = rowsAround(rows, taps, phases, position);
    for (int i = 0; i < taps; ++i)
        out[i] = a[i] + f * (b[i] - a[i]);
    return taps;
}

// `interpolateRows` followed by `dotProduct`, the same products summed in the same order, but each weight
// used as soon as it is made.
float interpolateRowsAndRead(const float* rows, int taps, int phases, double position,
                             const float* samples) noexcept
{
    const RowPair r = rowsAround(rows, taps, phases, position);
    auto weight = [&r](int i) { return r.a[i] + r.f * (r.b[i] - r.a[i]); };
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int i = 0;
    for (; i + 4 <= taps; i += 4)
    {
        s0 += weight(i) * samples[i];
        s1 += weight(i + 1) * samples[i + 1];
        s2 += weight(i + 2) * samples[i + 2];
        s3 += weight(i + 3) * samples[i + 3];
    }
    for (; i < taps; ++i)
        s0 += weight(i) * samples[i];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

int BandlimitedReader::halfWidth(double speed) noexcept
{
    return std::min(maxTaps / 2, int(std::ceil(zeroCrossings / cutoff(speed))));
}

int BandlimitedReader::weights(double position, double speed, float* out) noexcept
{
    if (speed > 1.0)
        return directWeights(position, speed, out);
    return interpolateRows(polyphase().data(), 2 * halfWidth(1.0), phases, position, out);
}

float BandlimitedReader::readUpToSpeedOne(double position, const float* samples) noexcept
{
    return interpolateRowsAndRead(polyphase().data(), 2 * halfWidth(1.0), phases, position, samples);
}

void BandlimitedReader::SpeedTable::allocate(double fastest)
{
    maxSpeed = std::max(1.0, fastest);
    table.assign(size_t(phases + 1) * size_t(2 * halfWidth(maxSpeed)), 0.0f);
    tableSpeed = 0.0;
    taps = filled = 0;
}

void BandlimitedReader::SpeedTable::follow(double speed, int rows) noexcept
{
    if (speed != tableSpeed)
    {
        tableSpeed = speed;
        taps = speed > 1.0 && speed <= maxSpeed ? 2 * halfWidth(speed) : 0;
        filled = 0;
        return;
    }
    for (; taps > 0 && rows > 0 && filled <= phases; --rows, ++filled)
        kernelRow(double(filled) / phases, speed, table.data() + filled * taps);
}

int BandlimitedReader::SpeedTable::weights(double position, float* out) const noexcept
{
    return interpolateRows(table.data(), taps, phases, position, out);
}

float BandlimitedReader::SpeedTable::read(double position, const float* samples) const noexcept
{
    return interpolateRowsAndRead(table.data(), taps, phases, position, samples);
}

int BandlimitedReader::directWeights(double position, double speed, float* out) noexcept
{
    return kernelRow(position - std::floor(position), speed, out);
}

namespace
{
int kernelRow(double frac, double speed, float* out) noexcept
{
    const double fc = cutoff(speed);
    const int half = BandlimitedReader::halfWidth(speed);
    constexpr int resolution = BandlimitedReader::resolution;
    const int count = 2 * half;
    // This runs for every tap of every output sample above speed 1. The table's places are found in a
    // loop of their own, which the compiler can run in vector lanes; only the lookups stay one by one.
    std::array<int, BandlimitedReader::maxTaps> at;
    std::array<float, BandlimitedReader::maxTaps> f;
    for (int i = 0; i < count; ++i)
    {
        const double scaled = std::abs(double(i - half + 1) - frac) * fc * resolution;
        at[size_t(i)] = int(scaled);
        f[size_t(i)] = float(scaled - double(at[size_t(i)]));
    }
    const Segment* segments = table().data();
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const Segment& s = segments[at[size_t(i)]];
        const float w = s.value + f[size_t(i)] * s.slope;
        out[i] = w;
        sum += w;
    }
    const float norm = sum > 1e-6f ? 1.0f / sum : 0.0f;
    for (int i = 0; i < count; ++i)
        out[i] *= norm;
    return count;
}
} // namespace
} // namespace quelto::dsp
