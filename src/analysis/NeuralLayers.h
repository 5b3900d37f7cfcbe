#pragma once

// The network's layer arithmetic on planar tensors ([channel][row][column], rows contiguous). Real-time
// safe: no allocation; every output buffer is the caller's.
namespace quelto::neural
{
// 3 x 3 convolution of one input plane, stride 2, zero padding 1: output (floor((h - 1) / 2) + 1) x
// (floor((w - 1) / 2) + 1) per output channel.
void conv2dStride2(const float* input, int height, int width, const float* weight, const float* bias,
                   int outChannels, float* output) noexcept;
// 3 x 3 convolution, stride 1, zero padding 1: output height x width per output channel.
void conv2d3x3(const float* input, int inChannels, int height, int width, const float* weight,
               const float* bias, int outChannels, float* output) noexcept;
// y = max(0, beta + (x - mean) / sqrt(var + 1e-5) * gamma), per channel, in place.
void batchNormReLU(float* data, int channels, int positions, const float* gamma, const float* beta,
                   const float* mean, const float* var) noexcept;
// 2 x 2 max-pool, stride 2; an odd last row or column is dropped.
void maxPool2(const float* input, int channels, int height, int width, float* output) noexcept;
// Mean of each channel's positions, accumulated in double.
void globalMean(const float* input, int channels, int positions, float* output) noexcept;
void linear(const float* input, int inputs, const float* weight, const float* bias, int outputs,
            float* output) noexcept;
void linearReLU(const float* input, int inputs, const float* weight, const float* bias, int outputs,
                float* output) noexcept;
// Softmax of three logits, safe for large values.
void softmax3(const float* logits, float* probabilities) noexcept;
// 1 + the index of the largest probability, ties going to the lower index (Drums 1, Bass 2, Other 3).
int categoryOf(const float* probabilities) noexcept;
} // namespace quelto::neural
