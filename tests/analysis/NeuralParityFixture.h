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

inline constexpr const char* kParityFingerprint = "f53eaa5843e74cecb352913ca713b7a9";

inline constexpr ParityCase kParityCases[] = {
    {"tone", {-2.32876468f, 2.564641f, -0.948844433f}, {-0.771136999f, -0.056738507f, -0.771136999f, 0.478108555f}},
    {"clicks", {2.5675683f, -1.66718316f, -1.96520352f}, {1.35016263f, 1.49319804f, -1.55878329f, -0.172786668f}},
    {"chord", {-2.27325153f, 0.564069152f, 1.47173035f}, {-0.721655309f, -0.126070976f, -0.721655309f, 1.66874623f}},
};

} // namespace quelto::test
