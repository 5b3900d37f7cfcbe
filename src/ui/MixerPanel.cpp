/*
 * Implements the mixer page: the loop-length selector, the channel strips, the panel that holds
 * them and the controller that ties the panel to engine and state. A user's action travels from a
 * control through the panel's callbacks to the controller, which writes it to the state or to the
 * playback, or passes it to the editor. In the other direction the controller polls state and
 * playback at each update and moves the controls without notification, so the two paths do not
 * feed each other. Faders hold positions from 0 to 1 while the engine works with gains, and
 * MixChannel converts between them.
 */
#include "ui/MixerPanel.h"
#include "ui/GridLayout.h"

#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "core/StandaloneDevice.h"
#include "engine/QueltoAudioEngine.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>

namespace
{
const juce::Colour offColour{0xFF1A1A2E}, onColour{0xFF00CC66};
const char* const keyNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const scaleNames[] = {"Major",      "Minor",   "Dorian", "Phrygian",  "Lydian",
                                  "Mixolydian", "Locrian", "Blues",  "Pentatonic"};
constexpr double unityPosition = 0.7;
// The panel is locked while the last remote command is at most this old, so it opens again at 500
// ms.
constexpr uint32_t remoteLockMs = 499;
constexpr int mixerTab = 3;
// Fader positions closer than this to the state's gain are left alone.
constexpr double faderTolerance = 0.001;

// The standalone application's device settings; a plug-in host keeps its own, so there it shows nothing.
void showAudioSettings()
{
    auto* devices = gStandaloneDeviceManager;
    if (devices == nullptr)
        return;
    constexpr int anyChannels = 256;
    // Up to 256 inputs and outputs may be chosen. MIDI inputs are offered and a MIDI output is
    // not, channels appear as stereo pairs, and the advanced options are shown directly.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent>(
        *devices, 0, anyChannels, 0, anyChannels, true, false, true, false);
    selector->setSize(500, 450);
    juce::DialogWindow::LaunchOptions options;
    // The dialog takes ownership of the selector here and deletes it when it closes, because
    // launchAsync returns while the window is still open.
    options.content.setOwned(selector.release());
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = offColour;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void makeSwitch(juce::TextButton& button)
{
    button.setClickingTogglesState(true);
    button.setColour(juce::TextButton::buttonColourId, offColour);
    button.setColour(juce::TextButton::buttonOnColourId, onColour);
}

// Sets toggle and caption together, silently, so that a state change shown here does not run the
// button's click handler.
void showSwitch(juce::TextButton& button, const juce::String& name, bool on)
{
    button.setToggleState(on, juce::dontSendNotification);
    button.setButtonText(name + (on ? ": ON" : ": OFF"));
}
} // namespace

LoopLengthSelector::LoopLengthSelector()
{
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, juce::Colours::white.withAlpha(0.6f));
    addAndMakeVisible(label);
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& b = buttons[i];
        const float bars = lengths[i];
        // Whole numbers lose their decimal, so 2.0 reads 2; the two fractions get their own texts.
        b.setButtonText(bars == 0.25f  ? "1/4"
                        : bars == 0.5f ? "1/2"
                                       : juce::String(bars, 1).replace(".0", ""));
        makeSwitch(b);
        b.onClick = [this] {
            auto chosen = selectedLengths();
            // At least one length stays selected. Turning off the last one switches on the button
            // at index 2 and reports 1 bar, so that button must be the one for 1 bar.
            if (chosen.empty())
            {
                buttons[2].setToggleState(true, juce::dontSendNotification);
                chosen = {1.0f};
            }
            if (onChange)
                onChange(chosen);
        };
        addAndMakeVisible(b);
    }
    showLengths({0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f});
}

// Compares floats exactly, which works because lengths such as 0.25 and 0.5 have exact binary
// values. A length without a button is ignored.
void LoopLengthSelector::showLengths(const std::vector<float>& active)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i].setToggleState(std::find(active.begin(), active.end(), lengths[i]) != active.end(),
                                  juce::dontSendNotification);
}

std::vector<float> LoopLengthSelector::selectedLengths() const
{
    std::vector<float> chosen;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].getToggleState())
            chosen.push_back(lengths[i]);
    return chosen;
}

void LoopLengthSelector::resized()
{
    auto area = getLocalBounds();
    label.setBounds(area.removeFromTop(20));
    layOutInRows(area, buttons, 2, 5);
}

MixChannel::MixChannel(int layerIndex) : layer(layerIndex)
{
    muteButton.setButtonText("M" + juce::String(layer + 1));
    muteButton.setClickingTogglesState(true);
    muteButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF2A2A3A));
    muteButton.onClick = [this] {
        if (onMuteChanged)
            onMuteChanged(layer, muteButton.getToggleState());
    };
    fader.setRange(0.0, 1.0);
    // Runs for changes that notify, such as a user's drag. Code that mirrors the engine sets the
    // fader without notification and so does not get here.
    fader.onValueChange = [this] {
        if (onVolumeChanged)
            onVolumeChanged(layer, gainForPosition(fader.getValue()));
    };
    meter.horizontal = false;
    addAndMakeVisible(muteButton);
    addAndMakeVisible(fader);
    addAndMakeVisible(meter);
}

// Two straight lines in decibels that meet at unity: 0 to 0.7 covers -60 to 0 dB, and 0.7 to 1
// covers 0 to +6 dB. Position 0.35 gives -30 dB, a gain of about 0.032, and position 1 gives about
// 2.0. The bottom end is true silence rather than -60 dB.
float MixChannel::gainForPosition(double p)
{
    const double dB = p < unityPosition ? p * 60.0 / unityPosition - 60.0 : (p - unityPosition) * 6.0 / 0.3;
    return dB > -60.0 ? float(std::pow(10.0, dB / 20.0)) : 0.0f;
}

// Inverse of gainForPosition within the fader's range: a gain of 0.5 is about -6 dB and gives
// 0.63. Gains beyond the range stop at the ends, so 4.0 gives 1.0 and anything under 0.001 gives
// 0.
double MixChannel::positionForGain(float gain)
{
    // Written as a negation so that NaN is caught along with zero and negative gains, before the
    // logarithm.
    if (!(gain > 0.0f))
        return 0.0;
    const double dB = 20.0 * std::log10(double(gain));
    const double p = dB >= 0.0 ? unityPosition + dB * 0.3 / 6.0 : (dB + 60.0) * unityPosition / 60.0;
    return juce::jlimit(0.0, 1.0, p);
}

void MixChannel::resized()
{
    auto area = getLocalBounds();
    muteButton.setBounds(area.removeFromBottom(25));
    // The meter takes the right third of what is left above the mute button, and the fader gets
    // the rest.
    meter.setBounds(area.removeFromRight(area.getWidth() / 3));
    fader.setBounds(area);
}

MixerPanel::MixerPanel()
{
    makeSwitch(quantizeButton);
    makeSwitch(metronomeButton);
    setupButton.setColour(juce::TextButton::buttonColourId, offColour);
    setupButton.setColour(juce::TextButton::buttonOnColourId, onColour);
    // The button has already toggled when this runs, so its state is the new value. The caption is
    // changed here at once, without waiting for the next update from the state.
    quantizeButton.onClick = [this] {
        const bool on = quantizeButton.getToggleState();
        quantizeButton.setButtonText(on ? "QUANTIZE: ON" : "QUANTIZE: OFF");
        if (onQuantizeChanged)
            onQuantizeChanged(on);
    };
    metronomeButton.onClick = [this] {
        const bool on = metronomeButton.getToggleState();
        metronomeButton.setButtonText(on ? "METRONOME: ON" : "METRONOME: OFF");
        if (onMetronomeChanged)
            onMetronomeChanged(on);
    };
    setupButton.onClick = [this] {
        if (onSetupClicked)
            onSetupClicked();
    };
    // Item ids start at 1 because a combo box uses 0 for no selection. Key and scale numbers start
    // at 0, so the handlers below subtract 1.
    for (int i = 0; i < 12; ++i)
        keyBox.addItem(keyNames[i], i + 1);
    for (int i = 0; i < 9; ++i)
        scaleBox.addItem(scaleNames[i], i + 1);
    // The boxes are set from the state by the editor, without notification; only a user's choice reports.
    keyBox.onChange = [this] {
        if (onKeyChanged && keyBox.getSelectedId() > 0)
            onKeyChanged(keyBox.getSelectedId() - 1);
    };
    scaleBox.onChange = [this] {
        if (onScaleChanged && scaleBox.getSelectedId() > 0)
            onScaleChanged(scaleBox.getSelectedId() - 1);
    };
    loopLengths.onChange = [this](std::vector<float> chosen) {
        if (onLengthsChanged)
            onLengthsChanged(std::move(chosen));
    };
    for (int i = 0; i < numChannels; ++i)
    {
        auto& channel = channels[size_t(i)];
        channel = std::make_unique<MixChannel>(i);
        // Passes through the panel's own callback, which is looked up at the time of the click, so
        // a listener can be attached after the strips are built.
        channel->onMuteChanged = [this](int layer, bool muted) {
            if (onMuteChanged)
                onMuteChanged(layer, muted);
        };
        channel->onVolumeChanged = [this](int layer, float gain) {
            if (onVolumeChanged)
                onVolumeChanged(layer, gain);
        };
        addAndMakeVisible(*channel);
    }
    commitButton.setColour(juce::TextButton::buttonColourId, onColour);
    commitButton.onClick = [this] {
        if (onCommitMix)
            onCommitMix();
    };
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&quantizeButton, &metronomeButton, &setupButton, &keyBox,
                                                 &scaleBox, &loopLengths, &commitButton})
        addAndMakeVisible(*c);
}

void MixerPanel::showQuantize(bool on)
{
    showSwitch(quantizeButton, "QUANTIZE", on);
}

void MixerPanel::showMetronome(bool on)
{
    showSwitch(metronomeButton, "METRONOME", on);
}

void MixerPanel::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop(35);
    quantizeButton.setBounds(top.removeFromLeft(100));
    metronomeButton.setBounds(top.removeFromLeft(100));
    setupButton.setBounds(top.removeFromLeft(std::min(80, top.getWidth())));
    auto keys = area.removeFromTop(35);
    keyBox.setBounds(keys.removeFromLeft(keys.getWidth() * 3 / 10));
    scaleBox.setBounds(keys);
    loopLengths.setBounds(area.removeFromTop(120));
    // The button is cut from the bottom before the strips are laid out, so they share only the
    // space that remains.
    commitButton.setBounds(area.removeFromBottom(35).reduced(50, 0));
    const int width = area.getWidth() / numChannels;
    for (auto& channel : channels)
        channel->setBounds(area.removeFromLeft(width));
}

MixerTabController::MixerTabController(MixerPanel& mixerPanel, QueltoAudioEngine& audioEngine,
                                       QueltoAudioState& sharedState)
    : panel(mixerPanel), engine(audioEngine), state(sharedState)
{
}

// Shows the current state first and then connects the panel. An empty function among the arguments
// is accepted and its control then has no effect outside the panel.
void MixerTabController::attachCallbacks(std::function<void(std::vector<float>)> lengthsChanged,
                                         std::function<void(int)> keyChanged,
                                         std::function<void(int)> scaleChanged,
                                         std::function<void()> commitMix)
{
    auto& playback = engine.getPlayback();
    followState();

    panel.onQuantizeChanged = [this](bool on) { state.quantiseEnabled.store(on); };
    // Switching on also resets the click track's phase; switching off leaves it as it is.
    panel.onMetronomeChanged = [this](bool on) {
        state.metronomeEnabled.store(on);
        if (on)
            engine.getClickTrack().resetPhase();
    };
    panel.onLengthsChanged = [lengthsChanged](std::vector<float> lengths) {
        if (lengthsChanged)
            lengthsChanged(std::move(lengths));
    };
    panel.onKeyChanged = [keyChanged](int key) {
        if (keyChanged)
            keyChanged(key);
    };
    panel.onScaleChanged = [scaleChanged](int scale) {
        if (scaleChanged)
            scaleChanged(scale);
    };
    // Posted, so the dialog is opened after the button's click handler has returned.
    panel.onSetupClicked = [] { juce::MessageManager::callAsync(showAudioSettings); };
    // playback names an object reached through the engine, not a local copy, so the captured
    // reference stays good after this method returns, for as long as that object lives.
    panel.onMuteChanged = [&playback](int layer, bool muted) { playback.setMixerLayerMute(layer, muted); };
    panel.onVolumeChanged = [&playback](int layer, float gain) { playback.setMixerLayerVolume(layer, gain); };
    panel.onCommitMix = [commitMix] {
        if (commitMix)
            commitMix();
    };
}

void MixerTabController::followState()
{
    panel.showQuantize(state.quantiseEnabled.load());
    panel.showMetronome(state.metronomeEnabled.load());
    auto& playback = engine.getPlayback();
    for (int i = 0; i < MixerPanel::numChannels; ++i)
    {
        auto& channel = *panel.channels[size_t(i)];
        const double position = MixChannel::positionForGain(playback.mixerVolumes[size_t(i)].load());
        // Converting a gain to a position rarely gives back exactly the same number, so the
        // tolerance keeps the fader from being set again over rounding alone.
        if (std::abs(channel.fader.getValue() - position) > faderTolerance)
            channel.fader.setValue(position, juce::dontSendNotification);
        if (const bool muted = playback.mixerMuted[size_t(i)].load();
            muted != channel.muteButton.getToggleState())
            channel.muteButton.setToggleState(muted, juce::dontSendNotification);
    }
    // A key or scale the selectors do not offer selects nothing, rather than something that is not in force.
    if (const int key = state.rootNote.load() + 1; key != panel.keyBox.getSelectedId())
        panel.keyBox.setSelectedId(key, juce::dontSendNotification);
    if (const int scale = state.scaleIndex.load() + 1; scale != panel.scaleBox.getSelectedId())
        panel.scaleBox.setSelectedId(scale, juce::dontSendNotification);
}

// Called at each tick of the editor. The lock and the mirrored values are refreshed on all tabs,
// the meters and the dimming only while the mixer tab is active.
void MixerTabController::updateVisuals(const RiffHistory& history)
{
    // Unsigned subtraction gives the right age even across the counter's wrap: 5 minus 4294967291
    // is 10.
    const uint32_t sinceRemote = juce::Time::getMillisecondCounter() - state.lastRemoteCommandMs.load();
    panel.setEnabled(sinceRemote > remoteLockMs);
    followState();
    if (state.activeTab[0].load() != mixerTab)
        return;

    auto& playback = engine.getPlayback();
    const auto playing = playback.getCurrentlyPlayingRiffId();
    int layers = 0;
    {
        // The history's spin lock is held just long enough to find the riff and count its layers;
        // the component work comes after it is released.
        const juce::SpinLock::ScopedLockType hold(history.lock);
        // If the playing riff is not in the history, the count stays 0 and all strips are dimmed
        // and disabled.
        if (const int index = history.indexOf(playing); index >= 0)
            layers = int(history.riffs[size_t(index)].layerBuffers.size());
    }
    for (int i = 0; i < MixerPanel::numChannels; ++i)
    {
        auto& channel = *panel.channels[size_t(i)];
        // One value per tick keeps the meter's fall even, since it moves by calls: at 60 ticks a
        // second the marker sinks from 1.0 to 0 in about 3.3 seconds.
        channel.meter.setLevel(playback.consumeLayerPeak(i));
        // With three layers, strips 0 to 2 can be used and the others are dimmed and disabled.
        const bool used = i < layers;
        const float alpha = used ? 1.0f : 0.3f;
        channel.fader.setEnabled(used);
        channel.muteButton.setEnabled(used);
        channel.fader.setAlpha(alpha);
        channel.muteButton.setAlpha(alpha);
        channel.meter.setAlpha(alpha);
    }
}
