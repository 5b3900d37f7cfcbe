/*
 * Builds the editor window: a web view that loads its page from a localhost address, and a native
 * interface that is wired up but stays hidden while showNative is false. Actions on the native
 * controls go to the processor's state, engine or session, and a 60 Hz tick brings the state back
 * to the controls, whoever changed it. Session callbacks and delayed calls may run after the
 * window has closed, so they first check a liveness token or a weak reference. The constructor
 * finishes all the wiring before it starts the timer, because the tick uses the tab controllers
 * that the wiring creates.
 */
#include "ui/MainComponent.h"

#include "capture/RiffCaptureUtility.h"
#include "core/QueltoLogger.h"
#include "platform/WebEngine.h"
#include "plugin/QueltoAudioProcessor.h"
#include "ui/WebViewChild.h"

namespace
{
constexpr int tickHz = 60;
constexpr int pageLoadDelayMs = 100;
constexpr int focusDelayMs = 3000;
constexpr int hostWidth = 1024, hostHeight = 768;
constexpr int standaloneWidth = 1536, standaloneHeight = 1152;
constexpr double minBpm = 40.0, maxBpm = 240.0;
constexpr int headerHeight = 40, testButtonWidth = 150;
constexpr int editorPlayer = 1;

// In the standalone application only the first editor of the process takes its size.
bool standaloneSized = false;

// Runs while webView is being initialised, so keepWebEngineLoaded is called before the browser
// component is constructed.
juce::WebBrowserComponent::Options webOptions()
{
    quelto::platform::keepWebEngineLoaded();
    return juce::WebBrowserComponent::Options{}
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withNativeIntegrationEnabled();
}
} // namespace

// The initialisers read from owner because processor is declared after webView, header and
// nativePanel, and so is not yet bound when they are built.
MainComponent::MainComponent(QueltoAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner),
      webView(webOptions()),
      header(owner.getState().bpm),
      nativePanel(owner.getState().activeTab[0]),
      processor(owner)
{
    static_cast<void>(quelto::ui::isWebViewChild()); // keeps the web view child's guard linked in
    processor.setMainComponent(this);
    QueltoLogger::logStartup();
    installSyncCallbacks();
    buildCaptureMixerView();

    // Children are added hidden; resized decides from showWeb and showNative which of them appear.
    addChildComponent(webView);
    addChildComponent(header);
    header.setTransportVisible(showNative);
    wireTestButtons();
    wireNativePanels();
    // The port, the instance's role and the time are read now, so the page loaded after the delay
    // uses the values from construction.
    const auto address = pageAddress(processor.getState().serverPort.load(), processor.isPrimary(),
                                     juce::Time::currentTimeMillis());
    // The window may close before the delay ends. The weak reference is then null and the call
    // does nothing.
    juce::Timer::callAfterDelay(pageLoadDelayMs, [self = juce::WeakReference<MainComponent>(this), address] {
        if (self != nullptr)
            self->webView.goToURL(address);
    });
    juce::Timer::callAfterDelay(focusDelayMs, [self = juce::WeakReference<MainComponent>(this)] {
        if (self != nullptr)
            self->takeFocus();
    });

    setWantsKeyboardFocus(true);
    setResizable(true, true);
    // setSize in here leads to resized, which lays out the children, so they must have been added
    // by now.
    updateWindowSize();
    // The tick dereferences the tab controllers without a null check, so wireNativePanels has to
    // come first.
    startTimerHz(tickHz);
}

// Cuts each route back into this object before its members go: the timer, the session's callbacks,
// the posted calls that hold a token, the processor's pointer and the weak references of the
// delayed calls.
MainComponent::~MainComponent()
{
    stopTimer();
    if (auto* session = processor.getSessionController())
    {
        session->setMixerLayerVolumeSyncCallback({});
        session->setBpmSyncCallback({});
        session->setPlayStateSyncCallback({});
    }
    // Clearing the session's callbacks does not recall a call already queued; the expired token
    // stops that one.
    alive.invalidate();
    processor.setMainComponent(nullptr);
    masterReference.clear();
}

// The player number counts from firstPort: port 3456 gives player 1 and port 3457 gives player 2.
// The time makes the address differ from one opening to the next, so a page cached under an
// earlier address is not matched.
juce::String MainComponent::pageAddress(int port, bool primary, juce::int64 nowMs)
{
    auto address = "http://localhost:" + juce::String(port) +
                   "/?player_id=" + juce::String(port - (firstPort - 1)) + "&v=" + juce::String(nowMs);
    if (!primary)
        address << "&secondary_instance=true";
    return address;
}

void MainComponent::installSyncCallbacks()
{
    // Without a session controller nothing is installed, and the controls then follow the state
    // through the tick alone.
    auto* session = processor.getSessionController();
    if (session == nullptr)
        return;
    // The updates arrive posted; one still queued when this editor closes must find it gone.
    session->setBpmSyncCallback([this, token = liveness()](double bpm) {
        if (!token.expired())
            updateBpm(bpm);
    });
    // The layer comes from outside and is checked before it indexes the strips. The fader moves
    // without notification, so the update does not go back to the engine as if the user had made
    // it.
    session->setMixerLayerVolumeSyncCallback([this, token = liveness()](int layer, float volume) {
        if (token.expired() || layer < 0 || layer >= MixerPanel::numChannels)
            return;
        auto& fader = nativePanel.mixerPanel.channels[size_t(layer)]->fader;
        if (std::abs(fader.getValue() - double(volume)) > 0.001)
            fader.setValue(volume, juce::dontSendNotification);
    });
    // The callback carries no value; it reads the play flag when it runs and so shows the newest
    // state.
    session->setPlayStateSyncCallback([this, token = liveness()] {
        if (!token.expired())
            header.setPlayState(processor.getState().isPlaying.load());
    });
}

void MainComponent::buildCaptureMixerView()
{
    // The calls arrive posted under this editor's token; a strip the mixer lacks is left alone.
    auto strip = [this](int layer) -> MixChannel* {
        if (layer < 0 || layer >= MixerPanel::numChannels)
            return nullptr;
        return nativePanel.mixerPanel.channels[size_t(layer)].get();
    };
    // Undoes the dimming that the mixer tab applies to strips without a layer. On the next tick
    // with that tab active, updateVisuals decides again from the layers of the playing riff.
    captureMixerView.markHoldingLayer = [strip](int layer) {
        if (auto* channel = strip(layer))
        {
            channel->fader.setEnabled(true);
            channel->muteButton.setEnabled(true);
            // The three parts have different types, so the casts give the list one common pointer
            // type.
            for (juce::Component* part : {static_cast<juce::Component*>(&channel->fader),
                                          static_cast<juce::Component*>(&channel->muteButton),
                                          static_cast<juce::Component*>(&channel->meter)})
                part->setAlpha(1.0f);
            channel->repaint();
        }
    };
    // The level is a gain while the fader holds a position, so it is converted first: a gain of
    // 1.0 puts the fader at 0.7.
    captureMixerView.setFaderLevel = [strip](int layer, float level) {
        if (auto* channel = strip(layer))
        {
            const double position = MixChannel::positionForGain(level);
            if (std::abs(channel->fader.getValue() - position) > 0.001)
                channel->fader.setValue(position, juce::dontSendNotification);
        }
    };
    captureMixerView.alive = liveness();
}

void MainComponent::wireTestButtons()
{
    // Each acts as the first-loop command of player 1 would, at the buffer's current position.
    const auto send = [this](const std::function<void(int, uint64_t, double)>& slot) {
        auto& server = processor.getServer();
        if (!server.callbacksAttached.load(std::memory_order_acquire) || !slot)
            return;
        // Player numbers start at 1 but the retro buffers are indexed from 0, so player 1 goes
        // with index 0.
        slot(editorPlayer, processor.getEngine().getPlayerRetro(0).getTotalWritten(), 0.0);
    };
    recFirstLoopTestButton.onClick = [this, send] { send(processor.getServer().onStartFirstLoopRecord); };
    stopFirstLoopTestButton.onClick = [this, send] { send(processor.getServer().onStopFirstLoopRecord); };
    addChildComponent(recFirstLoopTestButton);
    addChildComponent(stopFirstLoopTestButton);
}

// Requests from the hidden controls are each a user's action, so they may change the performance; the
// controls themselves start from the state as it stands.
void MainComponent::wireNativePanels()
{
    wireHeader();
    wireStripsAndHistory();
    wireTabs();
    addChildComponent(nativePanel);
}

void MainComponent::wireHeader()
{
    auto& state = processor.getState();
    // The session controller is looked up on each click instead of being captured, so a missing
    // one just makes the button do nothing.
    header.onNewRiff = [this] {
        if (auto* session = processor.getSessionController())
            session->createNewBlankRiff();
    };
    header.onPlayStateChanged = [this](bool playing) {
        processor.getState().isPlaying.store(playing);
        header.setPlayState(playing);
    };
    // The request is limited before it reaches the engine, so 300 is passed on as 240. The display
    // then reads the state, not the requested number, and so shows the tempo in force.
    header.onBpmChanged = [this](double bpm) {
        processor.getEngine().setBpm(juce::jlimit(minBpm, maxBpm, bpm));
        updateBpm(processor.getState().bpm.load());
    };
    header.setPlayState(state.isPlaying.load());
    header.setBpm(state.bpm.load());
}

void MainComponent::wireStripsAndHistory()
{
    auto& engine = processor.getEngine();
    auto& waveformPanel = nativePanel.waveformPanel;
    auto& riffHistoryPanel = nativePanel.riffHistoryPanel;
    riffHistoryPanel.setHistory(&processor.getHistory());
    riffHistoryPanel.onRiffSelected = [this](const Riff& riff) {
        if (auto* session = processor.getSessionController())
            session->loadRiff(riff.id, true);
    };
    riffHistoryPanel.isRiffPlaying = [&engine](const juce::Uuid& id) {
        return engine.getPlayback().isRiffPlaying(id);
    };

    // A starting value. shownBpm begins at 0.0, so the first tick replaces it with the state's
    // tempo.
    waveformPanel.setBPM(120.0);
    waveformPanel.onSectionTriggered = [this](float bars) {
        RiffCaptureUtility::captureLoop(bars, processor.getState(), processor.getEngine(),
                                        processor.getHistory(), processor.getSessionManager(),
                                        &captureMixerView, editorPlayer, 0);
    };
}

void MainComponent::wireTabs()
{
    auto& state = processor.getState();
    auto& engine = processor.getEngine();
    auto& menu = nativePanel.middleMenuPanel;
    // The layout changes at once; the stored tab then makes the next tick call followStateTab for
    // it as well.
    menu.onTabChanged = [this](MiddleMenuPanel::Tab tab) {
        nativePanel.updateLayoutForTab(tab);
        processor.getState().activeTab[0].store(int(tab));
    };
    menu.onInputModeChanged = [this](InputMode mode) { processor.getState().inputMode.store(mode); };
    // The panels follow the state as it stands; opening the editor selects no tab and no mode.
    menu.showInputMode(state.inputMode.load());
    nativePanel.followStateTab();

    inputTabController = std::make_unique<InputTabController>(nativePanel.inputPanel, engine, state);
    fxTabController = std::make_unique<FXTabController>(nativePanel.fxPanel, engine, state);
    modTabController =
        std::make_unique<ModTabController>(nativePanel.modPanel, nativePanel.inputPanel, engine, state);
    inputTabController->attachCallbacks();
    // An effect change also refreshes the labels of the mod tab. The lambda reads modTabController
    // when it runs, and the pointer is already filled before the callback is attached.
    fxTabController->attachCallbacks([this] { modTabController->updateLabels(); });
    modTabController->attachCallbacks();

    auto& mixer = nativePanel.mixerPanel;
    mixerTabController = std::make_unique<MixerTabController>(mixer, engine, state);
    mixerTabController->attachCallbacks(
        [this](std::vector<float> lengths) {
            // The session manager takes the new lengths first, because followLengths reads them
            // back from there and not from the selector.
            processor.getSessionManager().setActiveLengths(lengths);
            followLengths();
        },
        [this](int key) { processor.getState().rootNote.store(key); },
        [this](int scale) { processor.getState().scaleIndex.store(scale); },
        [this] {
            if (auto* session = processor.getSessionController())
                session->commitCurrentMix();
        });
    followLengths();
}

// Leaves shownBpm alone, so after a direct call the next followState may show the same tempo once
// more.
void MainComponent::updateBpm(double bpm)
{
    nativePanel.waveformPanel.setBPM(bpm);
    header.setBpm(bpm);
}

// Hosted windows start from 1024 by 768 and the others from 1536 by 1152, each side cut to the
// primary display's usable area. With 1366 by 728 usable, a hosted window becomes 1024 by 728.
void MainComponent::updateWindowSize()
{
    const bool hosted = processor.getState().isVstMode.load();
    if (!hosted && processor.isStandalone())
    {
        // The flag is shared by the whole process, so a later standalone editor leaves here
        // without setting a size.
        if (standaloneSized)
            return;
        standaloneSized = true;
    }
    int width = hosted ? hostWidth : standaloneWidth;
    int height = hosted ? hostHeight : standaloneHeight;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        width = std::min(width, display->userArea.getWidth());
        height = std::min(height, display->userArea.getHeight());
    }
    setSize(width, height);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF0F0F23));
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xFF16162B), 0.0f, juce::Colour(0xFF0F0F23),
                                                     float(getHeight())));
    g.fillAll();
}

void MainComponent::resized()
{
    webView.setVisible(showWeb);
    header.setVisible(showNative);
    recFirstLoopTestButton.setVisible(showNative);
    stopFirstLoopTestButton.setVisible(showNative);
    nativePanel.setVisible(showNative);
    // With the native part hidden the web view fills the window, and the remaining bounds are not
    // touched.
    if (!showNative)
    {
        webView.setBounds(getLocalBounds());
        return;
    }
    auto area = getLocalBounds();
    header.setBounds(area.removeFromTop(std::min(area.getHeight(), headerHeight)));
    // Both buttons lie over the right end of the header, in front of it because they were added
    // later. The stop button is cut off first, so the record button ends up to its left.
    auto buttons = header.getBounds();
    stopFirstLoopTestButton.setBounds(buttons.removeFromRight(testButtonWidth).reduced(2));
    recFirstLoopTestButton.setBounds(buttons.removeFromRight(testButtonWidth).reduced(2));
    // The web view takes three quarters of what is left below the header: 750 of 1000 pixels, with
    // 250 for the native panel.
    if (showWeb)
        webView.setBounds(area.removeFromLeft(area.getWidth() * 3 / 4));
    nativePanel.setBounds(area);
}

// Returning false passes other keys on. After the space bar the controls are refreshed at once
// instead of at the next tick.
bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::spaceKey)
        return false;
    processor.getEngine().togglePlayPause();
    followState();
    return true;
}

void MainComponent::visibilityChanged()
{
    if (isVisible())
        takeFocus();
}

void MainComponent::takeFocus()
{
    if (processor.isStandalone())
        juce::Process::makeForegroundProcess();
    // Keyboard focus can only be taken by a component that is on screen, so a hidden editor skips
    // this.
    if (isShowing())
        grabKeyboardFocus();
}

// Compares before it sets, so a tick on which nothing changed leaves the controls alone. Tempo and
// tab are compared with the values last shown here, play state and input mode with the controls
// themselves.
void MainComponent::followState()
{
    auto& state = processor.getState();
    if (const bool playing = state.isPlaying.load(); playing != header.playButton.getToggleState())
        header.setPlayState(playing);
    if (const double bpm = state.bpm.load(); bpm != shownBpm)
    {
        shownBpm = bpm;
        updateBpm(bpm);
    }
    // shownTab starts at -1, which is no tab, so the first pass brings the panel into line with
    // the state.
    if (const int tab = state.activeTab[0].load(); tab != shownTab)
    {
        shownTab = tab;
        nativePanel.followStateTab();
    }
    if (const int mode = state.inputMode.load(); mode != nativePanel.middleMenuPanel.getInputMode())
        nativePanel.middleMenuPanel.showInputMode(mode);
    followLengths();
}

void MainComponent::followLengths()
{
    // The strips and the selector show the section lengths in force, without notification.
    auto lengths = processor.getSessionManager().getActiveLengths();
    // An empty list keeps the last lengths on display instead of blanking the strips and the
    // selector.
    if (lengths.empty() || lengths == shownLengths)
        return;
    shownLengths = lengths;
    nativePanel.mixerPanel.loopLengths.showLengths(lengths);
    // The list is moved away here, so this has to stay the last use of it.
    nativePanel.waveformPanel.setActiveLengths(std::move(lengths));
}

void MainComponent::timerCallback()
{
    // Timer callbacks run on the message thread, so the beats stop while that thread is blocked.
    watchdog.beat();
    followState();
    auto& state = processor.getState();
    // One meter serves both channels and shows the louder one.
    header.setLevel(std::max(state.masterLevels[0].load(), state.masterLevels[1].load()));
    // Cheap while hidden: the strips read the buffer only when they are painted, timed at the rate it
    // records at.
    auto& strips = nativePanel.waveformPanel;
    // A rate of zero or less means there is no usable timing yet, so the strips wait. The rate is
    // handed over only when it differs from the one they have.
    if (const double rate = processor.getEngine().getSampleRate(); rate > 0.0)
    {
        if (rate != strips.getSampleRate())
            strips.setSampleRate(rate);
        strips.updateWaveform(processor.getEngine(), state.bpm.load());
    }
    inputTabController->updateVisuals();
    mixerTabController->updateVisuals(processor.getHistory());
    modTabController->updateVisuals();
    webView.repaint();
}
