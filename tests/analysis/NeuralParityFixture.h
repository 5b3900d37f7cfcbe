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

inline constexpr const char* kParityFingerprint = "26aec4e840a7c852f0600c329b652ec9";

inline constexpr ParityCase kParityCases[] = {
    {"tone", {-2.37358165f, 2.49480271f, -0.315700889f}, {-0.771136999f, -0.056738507f, -0.771136999f, 0.478108555f}},
    {"clicks", {3.82878661f, -3.01329327f, -1.65112996f}, {1.35016263f, 1.49319804f, -1.55878329f, -0.172786668f}},
    {"chord", {-2.72855163f, -1.81491566f, 2.92208004f}, {-0.721655309f, -0.126070976f, -0.721655309f, 1.66874623f}},
};

} // namespace quelto::test
