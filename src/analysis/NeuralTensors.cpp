/*
 * Maps each weight tensor to its place in the single float block that assembleWeights fills.
 */
#include "analysis/NeuralWeights.h"

namespace nnw
{
const Tensor kTensors[kTensorCount] = {
    {"conv1.weight", 0, 1, 288, 0},        {"conv1.bias", 1, 1, 32, 288},
    {"bn1.gamma", 2, 1, 32, 320},          {"bn1.beta", 3, 1, 32, 352},
    {"bn1.mean", 4, 1, 32, 384},           {"bn1.var", 5, 1, 32, 416},
    {"conv2.weight", 6, 2, 18432, 448},    {"conv2.bias", 8, 1, 64, 18880},
    {"bn2.gamma", 9, 1, 64, 18944},        {"bn2.beta", 10, 1, 64, 19008},
    {"bn2.mean", 11, 1, 64, 19072},        {"bn2.var", 12, 1, 64, 19136},
    {"conv3.weight", 13, 5, 73728, 19200}, {"conv3.bias", 18, 1, 128, 92928},
    {"bn3.gamma", 19, 1, 128, 93056},      {"bn3.beta", 20, 1, 128, 93184},
    {"bn3.mean", 21, 1, 128, 93312},       {"bn3.var", 22, 1, 128, 93440},
    {"fc1.weight", 23, 1, 8192, 93568},    {"fc1.bias", 24, 1, 64, 101760},
    {"fc2.weight", 25, 1, 192, 101824},    {"fc2.bias", 26, 1, 3, 102016},
};
} // namespace nnw
