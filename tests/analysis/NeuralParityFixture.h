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

inline constexpr const char* kParityFingerprint = "5e984874690d66e263a2cef70c46c274";

inline constexpr ParityCase kParityCases[] = {
    {"tone", {-2.65435338f, 2.03637338f, -0.182490408f}, {-0.771136999f, -0.056738507f, -0.771136999f, 0.478108555f}},
    {"clicks", {2.6838069f, -1.82811368f, -1.76435542f}, {1.35016263f, 1.49319804f, -1.55878329f, -0.172786668f}},
    {"chord", {-2.220716f, -1.37914634f, 2.41460586f}, {-0.721655309f, -0.126070976f, -0.721655309f, 1.66874623f}},
};

} // namespace quelto::test
