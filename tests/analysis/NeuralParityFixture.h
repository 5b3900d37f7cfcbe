// Logits and map samples of the trained network on the formula signals of the parity test,
// written by tools/classifier/train.py together with the weights they belong to.
// clang-format off
#pragma once

namespace quelto::test
{

struct ParityCase
{
    const char* signal;
    float logits[3];
    // map[0][0], map[31][172], map[63][344] and the mean of band 10
    float mapProbes[4];
};

inline constexpr const char* kParityFingerprint = "9b8aded92b1228b0a74c48e6c7c18d9b";

inline constexpr ParityCase kParityCases[] = {
    {"tone", {-2.38251066f, 2.64690566f, -1.28151202f}, {-0.771136999f, -0.056738507f, -0.771136999f, 0.478108555f}},
    {"clicks", {2.30588365f, -1.64444661f, -2.15356088f}, {1.35016263f, 1.49319804f, -1.55878329f, -0.172786668f}},
    {"chord", {-2.81202269f, -0.300430328f, 2.07288194f}, {-0.721655309f, -0.126070976f, -0.721655309f, 1.66874623f}},
};

} // namespace quelto::test
