#pragma once

#include <cstdint>

// The trained network's weights, compiled in. The parts are laid back to back into one block; each tensor
// is found in that block by its offset.
namespace nnw
{
struct Part
{
    const float* data;
    uint64_t count;
};

struct Tensor
{
    const char* name;
    int32_t firstPart;
    int32_t numParts;
    int32_t count;
    int32_t offset;
};

inline constexpr int kPartCount = 27;
inline constexpr int kTensorCount = 22;
inline constexpr int kTotalFloats = 102019;

extern const float kP0[288], kP1[32], kP2[32], kP3[32], kP4[32], kP5[32], kP6[9216], kP7[9216], kP8[64],
    kP9[64], kP10[64], kP11[64], kP12[64], kP13[14746], kP14[14746], kP15[14746], kP16[14745], kP17[14745],
    kP18[128], kP19[128], kP20[128], kP21[128], kP22[128], kP23[8192], kP24[64], kP25[192], kP26[3];

extern const Part kParts[kPartCount];
extern const Tensor kTensors[kTensorCount];
extern const char* const kFingerprint;

// Tensor indices, in table order.
enum TensorIndex
{
    conv1Weight,
    conv1Bias,
    bn1Gamma,
    bn1Beta,
    bn1Mean,
    bn1Var,
    conv2Weight,
    conv2Bias,
    bn2Gamma,
    bn2Beta,
    bn2Mean,
    bn2Var,
    conv3Weight,
    conv3Bias,
    bn3Gamma,
    bn3Beta,
    bn3Mean,
    bn3Var,
    fc1Weight,
    fc1Bias,
    fc2Weight,
    fc2Bias,
};
} // namespace nnw
