#pragma once

#include "core/Riff.h"

#include <array>
#include <cstdint>
#include <vector>

// Planning of a captured riff's eight mixer slots (mute, lock, fader level, classification) from the riff,
// the live mixer and what the capture changed. Pure; message thread, inside a capture.
namespace quelto
{
inline constexpr int captureSlots = 8;

// A snapshot of the playback engine's mixer.
struct CaptureMixerState
{
    std::array<bool, captureSlots> muted{};
    std::array<float, captureSlots> volumes{1, 1, 1, 1, 1, 1, 1, 1}; // linear fader gain
    std::array<bool, captureSlots> volumeTouched{};
    std::array<bool, captureSlots> locked{};
};

struct CaptureMutePlan
{
    std::array<bool, captureSlots> muted{}; // slot left out of the mix measurement
    std::array<float, captureSlots> volumes{};
};

struct CapturePlanInput
{
    std::vector<uint8_t> layerCategories;
    std::vector<uint8_t> layerOrigins;
    std::vector<uint8_t> layerRoles;
    bool fxBounce = false;
    bool summed = false;
    int32_t summedSlot = -1;
    std::vector<int32_t> newSlots;
    float gain = 1.0f; // fader level for untouched layers
    CaptureMixerState mixer;
    std::array<bool, captureSlots> plannedMutes{};
    bool drumActivity = false;
    bool noDrumHitsInLoop = true;
    std::vector<uint8_t> explicitCategories; // per slot, for drum-bus layers; empty or eight entries
    std::vector<uint8_t> explicitOrigins;
};

struct CaptureSlotDecision
{
    bool muted = false;
    bool locked = false;
    bool volumeTouched = false;
    float faderLevel = 1.0f;
    uint8_t category = 0;
    uint8_t origin = 0;
    uint8_t role = 0;
};

CaptureMutePlan planCaptureMutes(const Riff& riff, const CaptureMixerState& mixer, bool fxBounce,
                                 const std::vector<int>& newSlots);

// RMS of the riff's mix without the muted slots (each slot looped to the longest), over both channels.
double measureMixRms(const Riff& riff, const std::array<bool, captureSlots>& muted);
// The fader level for untouched layers: lowers a mix louder than -12 dBFS RMS to that level, never raises.
float mixGainForRms(double rms) noexcept;

std::array<CaptureSlotDecision, captureSlots> planCaptureSlots(const Riff& riff,
                                                               const CapturePlanInput& input);
} // namespace quelto
