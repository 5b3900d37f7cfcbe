#pragma once

#include "engine/retro/RetrospectiveBuffer.h"

#include <vector>

// The strips of a buffer's recent history that section captures would take, one per section length (in
// bars, longest first): strip i covers the history between lengths[i + 1] and lengths[i] bars ago, the last
// one the newest lengths.back() bars, each reduced to `bins` peaks. A strip whose newer edge lies beyond the
// history is empty; one whose older edge does shows what the buffer holds of it.
//
// Any thread but the audio thread; reads the buffer as its waveform reader does.
std::vector<std::vector<float>> sectionStrips(const RetrospectiveBuffer& buffer,
                                              const std::vector<float>& lengths, double samplesPerBar,
                                              int bins);
