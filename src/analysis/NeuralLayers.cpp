/*
 * Computes the network's layers with plain loops over caller-owned float arrays and keeps no state
 * between calls. Both public convolutions add weighted input rows onto planes first filled with
 * the bias: a general routine handles either stride, and a faster one handles stride 1 for rows up
 * to a fixed width. The remaining functions normalise, pool, average and weight those planes down
 * to three probabilities and a category number. Sizes are not checked, so the caller must pass
 * matching ones.
 */
#include "analysis/NeuralLayers.h"

#include <algorithm>
#include <cmath>

namespace quelto::neural
{
namespace
{
// Adds w * in[x * stride + dx] to out[x] for the columns whose tap lies inside the row (zero padding).
void accumulateRow(float* out, const float* in, int outWidth, int inWidth, int stride, int dx,
                   float w) noexcept
{
    // Trims the columns whose tap falls outside the row. With stride 2, 345 inputs and 173
    // outputs, dx = -1 skips x = 0 (column -1) and dx = 1 skips x = 172 (column 345).
    int first = 0;
    while (first < outWidth && first * stride + dx < 0)
        ++first;
    int end = outWidth;
    while (end > first && (end - 1) * stride + dx >= inWidth)
        --end;
    if (stride == 1)
    {
        const float* src = in + dx;
        for (int x = first; x < end; ++x)
            out[x] += w * src[x];
        return;
    }
    for (int x = first; x < end; ++x)
        out[x] += w * in[x * stride + dx];
}

// Weights are ordered by output channel, then input channel, then the nine taps row by row. Input
// and output must not overlap, because each output plane is overwritten with its bias before the
// input is read.
void convolve(const float* input, int inChannels, int height, int width, const float* weight,
              const float* bias, int outChannels, int stride, float* output) noexcept
{
    const int outHeight = (height - 1) / stride + 1;
    const int outWidth = (width - 1) / stride + 1;
    const int plane = outHeight * outWidth;
    for (int o = 0; o < outChannels; ++o)
    {
        float* out = output + o * plane;
        std::fill(out, out + plane, bias[o]);
        for (int c = 0; c < inChannels; ++c)
        {
            const float* in = input + c * height * width;
            const float* k = weight + (o * inChannels + c) * 9;
            for (int y = 0; y < outHeight; ++y)
                for (int ky = 0; ky < 3; ++ky)
                {
                    // The kernel is centred on y * stride, so y = 0 with ky = 0 asks for row -1;
                    // skipping it is the zero padding.
                    const int row = y * stride + ky - 1;
                    if (row < 0 || row >= height)
                        continue;
                    for (int kx = 0; kx < 3; ++kx)
                        accumulateRow(out + y * outWidth, in + row * width, outWidth, width, stride, kx - 1,
                                      k[ky * 3 + kx]);
                }
        }
    }
}

// Rows beyond the plane's top and bottom edges read as zeros.
constexpr int widestRow = 512;
// Callers point at zeroRow + 1, which leaves a spare zero on each side of a row of up to widestRow
// floats. A wider row would read past the end.
constexpr float zeroRow[widestRow + 2] = {};

// Stride 1: all nine taps of one input plane are applied to an output row in one pass, so each output
// value is loaded and stored once per input channel.
void convolveSame(const float* input, int inChannels, int height, int width, const float* weight,
                  const float* bias, int outChannels, float* output) noexcept
{
    const int plane = height * width;
    for (int o = 0; o < outChannels; ++o)
    {
        float* out = output + o * plane;
        std::fill(out, out + plane, bias[o]);
        for (int c = 0; c < inChannels; ++c)
        {
            const float* in = input + c * plane;
            const float* k = weight + (o * inChannels + c) * 9;
            for (int y = 0; y < height; ++y)
            {
                const float* above = y > 0 ? in + (y - 1) * width : zeroRow + 1;
                const float* here = in + y * width;
                const float* below = y + 1 < height ? in + (y + 1) * width : zeroRow + 1;
                float* row = out + y * width;
                // Columns 1 to width - 2 have both neighbours, so no tap needs a bounds test; the
                // two edge columns follow separately.
                for (int x = 1; x < width - 1; ++x)
                    row[x] += k[0] * above[x - 1] + k[1] * above[x] + k[2] * above[x + 1] +
                              k[3] * here[x - 1] + k[4] * here[x] + k[5] * here[x + 1] + k[6] * below[x - 1] +
                              k[7] * below[x] + k[8] * below[x + 1];
                // Column 0 has no left neighbour, so taps 0, 3 and 6 are left out. A plane one
                // column wide gets just these three taps.
                row[0] += k[1] * above[0] + k[4] * here[0] + k[7] * below[0];
                if (width > 1)
                {
                    row[0] += k[2] * above[1] + k[5] * here[1] + k[8] * below[1];
                    const int x = width - 1;
                    row[x] += k[0] * above[x - 1] + k[1] * above[x] + k[3] * here[x - 1] + k[4] * here[x] +
                              k[6] * below[x - 1] + k[7] * below[x];
                }
            }
        }
    }
}
} // namespace

void conv2dStride2(const float* input, int height, int width, const float* weight, const float* bias,
                   int outChannels, float* output) noexcept
{
    convolve(input, 1, height, width, weight, bias, outChannels, 2, output);
}

void conv2d3x3(const float* input, int inChannels, int height, int width, const float* weight,
               const float* bias, int outChannels, float* output) noexcept
{
    // Both routes compute the same sums but add the products in a different order, so the last
    // bits of a result may differ between them.
    if (width <= widestRow)
        convolveSame(input, inChannels, height, width, weight, bias, outChannels, output);
    else
        convolve(input, inChannels, height, width, weight, bias, outChannels, 1, output);
}

void batchNormReLU(float* data, int channels, int positions, const float* gamma, const float* beta,
                   const float* mean, const float* var) noexcept
{
    constexpr float epsilon = 1e-5f;
    for (int c = 0; c < channels; ++c)
    {
        // The epsilon keeps the scale finite when the variance is zero. With mean 1, variance 4,
        // gamma 2 and beta 0.5 the scale is about 1, so x = 2 becomes 1.5 and x = 0 becomes -0.5,
        // clipped to 0.
        const float scale = (1.0f / std::sqrt(var[c] + epsilon)) * gamma[c];
        float* x = data + c * positions;
        // With 0 as the first argument, std::max returns 0 for a NaN; swapping the arguments would
        // let the NaN through.
        for (int i = 0; i < positions; ++i)
            x[i] = std::max(0.0f, beta[c] + (x[i] - mean[c]) * scale);
    }
}

void maxPool2(const float* input, int channels, int height, int width, float* output) noexcept
{
    const int outHeight = height / 2;
    const int outWidth = width / 2;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = input + c * height * width;
        float* out = output + c * outHeight * outWidth;
        for (int y = 0; y < outHeight; ++y)
        {
            // Rows 2y and 2y + 1 both exist because outHeight is rounded down.
            const float* top = in + 2 * y * width;
            const float* bottom = top + width;
            for (int x = 0; x < outWidth; ++x)
                out[y * outWidth + x] = std::max(std::max(top[2 * x], top[2 * x + 1]),
                                                 std::max(bottom[2 * x], bottom[2 * x + 1]));
        }
    }
}

// positions must be above zero, or the mean is 0 / 0.
void globalMean(const float* input, int channels, int positions, float* output) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < positions; ++i)
            sum += input[c * positions + i];
        output[c] = static_cast<float>(sum / positions);
    }
}

// The weights of output o start at o * inputs. Input and output must be separate arrays, since
// each result is stored before the next one reads the whole input.
void linear(const float* input, int inputs, const float* weight, const float* bias, int outputs,
            float* output) noexcept
{
    for (int o = 0; o < outputs; ++o)
    {
        float sum = bias[o];
        for (int i = 0; i < inputs; ++i)
            sum += weight[o * inputs + i] * input[i];
        output[o] = sum;
    }
}

void linearReLU(const float* input, int inputs, const float* weight, const float* bias, int outputs,
                float* output) noexcept
{
    linear(input, inputs, weight, bias, outputs, output);
    for (int o = 0; o < outputs; ++o)
        output[o] = std::max(0.0f, output[o]);
}

void softmax3(const float* logits, float* probabilities) noexcept
{
    // Subtracting the largest logit makes the largest exponential 1, so nothing overflows and the
    // sum is at least 1. Logits 1000, 999 and 0 give about 0.73, 0.27 and 0.
    const float m = std::max(logits[0], std::max(logits[1], logits[2]));
    float e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = std::exp(logits[i] - m);
    const float inverse = 1.0f / (e[0] + e[1] + e[2]);
    for (int i = 0; i < 3; ++i)
        probabilities[i] = e[i] * inverse;
}

int categoryOf(const float* p) noexcept
{
    // The strict comparisons settle ties: 0.2, 0.4, 0.4 gives 2, and three equal values give 1.
    if (p[2] > p[0] && p[2] > p[1])
        return 3;
    return p[1] > p[0] ? 2 : 1;
}
} // namespace quelto::neural
