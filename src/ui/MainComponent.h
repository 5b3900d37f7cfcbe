#pragma once

#include "capture/RiffCaptureUtility.h"
#include "core/MessageThread.h"
#include "ui/InputPanel.h"
#include "ui/NativeUIPanel.h"
#include "ui/TopHeaderComponent.h"
#include "ui/Watchdog.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class QueltoAudioProcessor;

// The window of an instance: the browser client in a web view, loaded from the instance's own server as
// the player whose number follows from the port, so that the window plays exactly as a remote performer
// does. Building or opening it writes nothing into the shared state. Message thread only.
class MainComponent : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int firstPort = 3456;

    explicit MainComponent(QueltoAudioProcessor& processor);
    ~MainComponent() override;

    // http://localhost:PORT/?player_id=N&v=TIME[&secondary_instance=true]
    static juce::String pageAddress(int port, bool primary, juce::int64 nowMs);

    void updateWindowSize();
    // Shows a tempo that the engine already holds. It only displays: it never writes the tempo back.
    void updateBpm(double bpm);

    // The native interface, built and refreshed but not shown. It follows the state at every tick, so what
    // a client changes shows here without the bindings knowing of the editor.
    TopHeaderComponent& getHeader() noexcept { return header; }
    NativeUIPanel& getNativePanel() noexcept { return nativePanel; }
    WaveformPanel& getWaveformPanel() noexcept { return nativePanel.waveformPanel; }
    RiffHistoryPanel& getRiffHistoryPanel() noexcept { return nativePanel.riffHistoryPanel; }
    void updateLayoutForTab(MiddleMenuPanel::Tab tab) { nativePanel.updateLayoutForTab(tab); }
    // Token of this editor for calls posted to it: they find it gone once it is destroyed.
    std::weak_ptr<void> liveness() const { return alive.token(); }
    // The mixer strips as a capture updates them; valid while this editor lives.
    const CaptureMixerView& getCaptureMixerView() const noexcept { return captureMixerView; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    // The header, the page, the tab bar and the section lengths show the state as it stands, whoever
    // changed it: a client, the host or a capture. Writes nothing.
    void followState();
    void followLengths();
    void takeFocus();
    void wireNativePanels();
    void wireHeader();
    void wireStripsAndHistory();
    void wireTabs();
    void installSyncCallbacks();
    void buildCaptureMixerView();
    void wireTestButtons();

    juce::WebBrowserComponent webView;
    const bool showWeb = true;
    const bool showNative = false;
    std::unique_ptr<InputTabController> inputTabController;
    std::unique_ptr<FXTabController> fxTabController;
    std::unique_ptr<ModTabController> modTabController;
    std::unique_ptr<MixerTabController> mixerTabController;
    TopHeaderComponent header;
    NativeUIPanel nativePanel;
    Watchdog watchdog;
    juce::TextButton recFirstLoopTestButton{"REC 1ST LOOP (TEST)"};
    juce::TextButton stopFirstLoopTestButton{"STOP 1ST LOOP (TEST)"};
    QueltoAudioProcessor& processor;
    double shownBpm = 0.0;
    int shownTab = -1;
    std::vector<float> shownLengths;
    quelto::Liveness alive;
    CaptureMixerView captureMixerView;
    juce::WeakReference<MainComponent>::Master masterReference;
    friend class juce::WeakReference<MainComponent>;
};
