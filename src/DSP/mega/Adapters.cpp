/*
 * Translates a pad position and a slot's knobs into the parameters of an effect unit, then runs
 * the unit on the context. Parameters are written again on every call, just before the unit's own
 * `process`, so a unit shared by two slots takes the settings of the slot that is running. Units
 * without a need for further data go through the `drive` overloads; the others have an adapter
 * class of their own, which adds a mode, a filter type or the history.
 */
#include "DSP/mega/Adapters.h"

namespace quelto::dsp
{
namespace
{
// The context is a replacing one, so its output block also holds the input and the units work in
// place.
Block& blockOf(Context& context) noexcept
{
    return context.getOutputBlock();
}

void drive(ReverbUnit& unit, Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.size = x;
    unit.mix = y;
    // A knob at 0.25 gives 50 ms.
    unit.preDelayMs = knobs.knob(0) * 200.0f;
    unit.damping = knobs.knob(1);
    unit.width = knobs.knob(2);
    unit.freeze = knobs.knob(4) > 0.5f;
    unit.process(context);
}

void drive(ResonatorUnit& unit, Context& context, float x, float y, const FXSlotParameters&)
{
    unit.x = x;
    unit.y = y;
    unit.process(blockOf(context));
}

void drive(BitcrushUnit& unit, Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.x = x;
    unit.y = y;
    unit.jitter = knobs.knob(0);
    unit.tone = knobs.knob(1);
    unit.process(blockOf(context));
}

void drive(CombUnit& unit, Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.x = x;
    unit.y = y;
    // The scaling keeps the damping at or below 0.9 and the detune at or below 0.01 for knobs up
    // to 1.
    unit.damping = knobs.knob(0) * 0.9f;
    unit.detune = knobs.knob(1) * 0.01f;
    unit.polarity = knobs.knob(2) > 0.5f ? -1.0f : 1.0f;
    unit.process(blockOf(context));
}

void drive(FlangerUnit& unit, Context& context, float x, float y, const FXSlotParameters&)
{
    unit.x = x;
    unit.y = y;
    unit.process(blockOf(context));
}

void drive(RingModUnit& unit, Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.x = x;
    unit.y = y;
    unit.setParams(knobs.knob(0), knobs.knob(1), knobs.knob(2));
    unit.process(blockOf(context));
}

void drive(DistortUnit& unit, Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.process(blockOf(context), x, y, knobs.knob(0), knobs.knob(1));
}
} // namespace

template <typename Unit>
void PlainAdapter<Unit>::process(Context& context, float x, float y, const FXSlotParameters& knobs)
{
    // The overload is chosen at compile time from the unit's type, so a new plain unit needs its
    // own `drive` above.
    drive(this->unit, context, x, y, knobs);
}

// The template's body is visible only here, so each unit must be instantiated by name; a missing
// one shows up as a linker error.
template class PlainAdapter<ReverbUnit>;
template class PlainAdapter<ResonatorUnit>;
template class PlainAdapter<BitcrushUnit>;
template class PlainAdapter<CombUnit>;
template class PlainAdapter<FlangerUnit>;
template class PlainAdapter<RingModUnit>;
template class PlainAdapter<DistortUnit>;

void FilterAdapter::process(Context& context, float x, float y, const FXSlotParameters& knobs)
{
    // The type is set on each call because the unit may last have run for the other filter type.
    unit.setType(isLowPass ? juce::dsp::StateVariableTPTFilterType::lowpass
                           : juce::dsp::StateVariableTPTFilterType::highpass);
    unit.restartOnEnable.store(isLowPass, std::memory_order_relaxed);
    unit.x = std::clamp(x, 0.0f, 1.0f);
    unit.y = std::clamp(y, 0.0f, 1.0f);
    unit.driveGain = 1.0f + 19.0f * knobs.knob(0);
    // The trim falls as the drive rises, but by less than the full gain: a knob at 1 gives a drive
    // of 20 and a trim of about 0.17.
    unit.outputTrim = 1.0f / std::pow(unit.driveGain, 0.6f);
    unit.lfo.setFrequency(0.1f + 19.9f * knobs.knob(1));
    unit.lfoDepth = knobs.knob(2);
    unit.envDepth = knobs.knob(3);
    unit.resonanceCompensation = knobs.knob(4);
    unit.process(context, true);
}

void FilterAdapter::trigger(float)
{
    // The filter slot that ran last decides: after "Lowpass" a press fades the filter in again.
    if (unit.restartOnEnable.load(std::memory_order_relaxed))
        unit.requestWetRampRestart();
}

void DelayAdapter::process(Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.mode = mode;
    unit.x = x;
    unit.y = y;
    // A knob at 0.5 gives index 2. At exactly 1 the product is 5, which the clamp brings back to
    // the last index, 4.
    unit.syncIndex = std::clamp(int(std::floor(knobs.knob(0) * 5.0f)), 0, 4);
    unit.pingPong = knobs.knob(1) > 0.5f;
    unit.damping = knobs.knob(2) * 0.8f;
    unit.wowDepth = knobs.knob(3) * 0.01f;
    unit.process(context, true);
}

void GateAdapter::process(Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.mode = mode;
    unit.x = x;
    unit.y = y;
    unit.attack = std::max(knobs.knob(1), 0.05f);
    unit.release = std::max(knobs.knob(2), 0.05f);
    // A knob below 0.01 means fully mixed and not dry: 0 gives 1.0, while 0.02 gives 0.02.
    unit.mix = knobs.knob(3) < 0.01f ? 1.0f : knobs.knob(3);
    unit.process(blockOf(context));
}

void StutterAdapter::process(Context& context, float x, float y, const FXSlotParameters& knobs)
{
    // This sets targets only; the unit glides towards them sample by sample.
    unit.setXY(x, y);
    unit.player.edgeFade = knobs.knob(1);
    unit.player.decay = knobs.knob(3);
    unit.process(blockOf(context), mode, history);
}

void GoToAdapter::process(Context& context, float, float, const FXSlotParameters& knobs)
{
    unit.player.edgeFade = knobs.knob(1);
    unit.player.decay = knobs.knob(3);
    unit.process(blockOf(context), mode, history);
}

void SwapAdapter::process(Context& context, float x, float y, const FXSlotParameters&)
{
    unit.setXY(x, y);
    unit.process(blockOf(context), history);
}

void ReverseAdapter::process(Context& context, float, float, const FXSlotParameters&)
{
    unit.process(blockOf(context), history);
}

void ScratchAdapter::process(Context& context, float x, float y, const FXSlotParameters& knobs)
{
    unit.x = x;
    unit.y = y;
    // The knob counts in semitones from 2 to 14, so the starting speed runs from about 1.12 to
    // 2.24 and stays above normal speed.
    unit.speed = std::pow(2.0, (12.0 * knobs.knob(0) + 2.0) / 12.0);
    unit.stopSpeed = knobs.knob(3);
    unit.process(blockOf(context), history);
}
} // namespace quelto::dsp
