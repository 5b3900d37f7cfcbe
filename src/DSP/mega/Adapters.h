/*
 * Gives effect units of different shapes the one interface through which a slot prepares, resets,
 * triggers and processes them. A common base forwards `prepare` and `reset` to a referenced unit,
 * and derived classes add the parameter mapping and what a press does. Where a press is handled by
 * a flag, the adapter only raises it and leaves the work to the unit. Units and history are held
 * by reference and must outlive their adapters.
 */
#pragma once

#include "DSP/mega/HistoryUnits.h"
#include "DSP/mega/PadUnits.h"
#include "DSP/pads/MegaPads.h"
#include "DSP/reverb/ReverbUnit.h"
#include "DSP/units/DelayUnit.h"
#include "DSP/units/FilterUnit.h"

// The adapters that bind each mega pad slot to its unit: they map the pad's position and the slot's knobs
// onto the unit's parameters and run it. An adapter owns nothing; paired slots share one unit.
namespace quelto::dsp
{
using Context = juce::dsp::ProcessContextReplacing<float>;

// When two adapters share a unit, preparing or resetting either one acts on the state of both.
template <typename Unit>
class AdapterOver : public IMegaEffectProcessor
{
public:
    explicit AdapterOver(Unit& driven) : unit(driven) {}
    void prepare(const juce::dsp::ProcessSpec& spec) override { unit.prepare(spec); }
    void reset() override { unit.reset(); }

protected:
    Unit& unit;
};

// Leaves the context untouched, so audio passes through unchanged.
class NullAdapter : public IMegaEffectProcessor
{
public:
    void prepare(const juce::dsp::ProcessSpec&) override {}
    void reset() override {}
    void process(Context&, float, float, const FXSlotParameters&) override {}
};

// Two of these can drive one filter, one as low-pass and one as high-pass. `process` also notes in
// the unit which type ran, and `trigger` reads that note and not its own `isLowPass`.
class FilterAdapter : public AdapterOver<FilterUnit>
{
public:
    FilterAdapter(FilterUnit& filter, bool lowPass) : AdapterOver(filter), isLowPass(lowPass) {}
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;
    void trigger(float) override;

private:
    bool isLowPass;
};

// A slot whose unit reads only the pad's position and the slot's knobs. The .cpp maps them onto each such
// unit, and holds the adapters of the units below.
template <typename Unit>
class PlainAdapter final : public AdapterOver<Unit>
{
public:
    using AdapterOver<Unit>::AdapterOver;
    // Defined in the .cpp, which limits the usable units to those instantiated there.
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;
};

using ReverbAdapter = PlainAdapter<ReverbUnit>;
using ResonatorAdapter = PlainAdapter<ResonatorUnit>;
using BitcrushAdapter = PlainAdapter<BitcrushUnit>;
using CombAdapter = PlainAdapter<CombUnit>;
using FlangerAdapter = PlainAdapter<FlangerUnit>;
using RingModAdapter = PlainAdapter<RingModUnit>;
using DistortAdapter = PlainAdapter<DistortUnit>;

class DelayAdapter : public AdapterOver<DelayUnit>
{
public:
    DelayAdapter(DelayUnit& delay, int delayMode) : AdapterOver(delay), mode(delayMode) {}
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;
    // A press leaves only a flag on the unit; the delay's audio is not touched from here.
    void trigger(float) override { unit.clearPending.store(true, std::memory_order_release); }

private:
    // Fixed for the slot's lifetime and copied into the unit on each call, since a sibling slot
    // may have left another mode there.
    int mode;
};

class GateAdapter : public AdapterOver<GateUnit>
{
public:
    GateAdapter(GateUnit& gate, int gateMode) : AdapterOver(gate), mode(gateMode) {}
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;

private:
    int mode;
};

// The history units also read the engine's history.
template <typename Unit>
class HistoryAdapter : public AdapterOver<Unit>
{
public:
    HistoryAdapter(Unit& driven, const HistoryBuffer& bus) : AdapterOver<Unit>(driven), history(bus) {}
    // The unit takes the flag with an acquiring exchange at the start of its next block, so
    // several presses before that block count as one. `this->` is needed because the base class
    // depends on the template parameter.
    void trigger(float) override { this->unit.retrigger.store(true, std::memory_order_release); }

protected:
    // Read-only here: the units copy from it and never write to it.
    const HistoryBuffer& history;
};

class StutterAdapter : public HistoryAdapter<StutterUnit>
{
public:
    StutterAdapter(StutterUnit& stutter, const HistoryBuffer& bus, int stutterMode)
        : HistoryAdapter(stutter, bus), mode(stutterMode)
    {
    }
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;

private:
    int mode;
};

// Ignores the pad position; the mode alone picks the place and the length of the slice.
class GoToAdapter : public HistoryAdapter<GoToUnit>
{
public:
    GoToAdapter(GoToUnit& goTo, const HistoryBuffer& bus, int goToMode)
        : HistoryAdapter(goTo, bus), mode(goToMode)
    {
    }
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;

private:
    int mode;
};

class SwapAdapter : public HistoryAdapter<SwapUnit>
{
public:
    using HistoryAdapter::HistoryAdapter;
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;
};

class ReverseAdapter : public HistoryAdapter<ReverseUnit>
{
public:
    using HistoryAdapter::HistoryAdapter;
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;
};

// A press starts a gesture instead of raising the `retrigger` flag, so this class builds on
// `AdapterOver` directly and keeps its own reference to the history.
class ScratchAdapter : public AdapterOver<ScratchUnit>
{
public:
    ScratchAdapter(ScratchUnit& scratch, const HistoryBuffer& bus) : AdapterOver(scratch), history(bus) {}
    void process(Context& context, float x, float y, const FXSlotParameters& knobs) override;
    void trigger(float) override { unit.startGesture(); }

private:
    const HistoryBuffer& history;
};
} // namespace quelto::dsp
