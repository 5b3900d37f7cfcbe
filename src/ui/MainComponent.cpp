#include "ui/MainComponent.h"

#include "core/QueltoLogger.h"
#include "plugin/QueltoAudioProcessor.h"

namespace
{
constexpr int tickHz = 60;
constexpr int pageLoadDelayMs = 100;
constexpr int focusDelayMs = 3000;
constexpr int hostWidth = 1024, hostHeight = 768;
constexpr int standaloneWidth = 1536, standaloneHeight = 1152;

// In the standalone application only the first editor of the process takes its size.
bool standaloneSized = false;

juce::WebBrowserComponent::Options webOptions()
{
    return juce::WebBrowserComponent::Options{}
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withNativeIntegrationEnabled();
}
} // namespace

MainComponent::MainComponent(QueltoAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), webView(webOptions()), processor(owner)
{
    processor.setEditor(this);
    QueltoLogger::logStartup();

    addAndMakeVisible(webView);
    const auto address = pageAddress(processor.getState().serverPort.load(), processor.isPrimary(),
                                     juce::Time::currentTimeMillis());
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
    updateWindowSize();
    startTimerHz(tickHz);
}

MainComponent::~MainComponent()
{
    stopTimer();
    processor.setEditor(nullptr);
    masterReference.clear();
}

juce::String MainComponent::pageAddress(int port, bool primary, juce::int64 nowMs)
{
    auto address = "http://localhost:" + juce::String(port) +
                   "/?player_id=" + juce::String(port - (firstPort - 1)) + "&v=" + juce::String(nowMs);
    if (!primary)
        address << "&secondary_instance=true";
    return address;
}

void MainComponent::updateWindowSize()
{
    const bool hosted = processor.getState().isVstMode.load();
    if (!hosted && processor.isStandalone())
    {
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
    webView.setBounds(getLocalBounds());
}

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::spaceKey)
        return false;
    processor.togglePlayPause();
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
    if (isShowing())
        grabKeyboardFocus();
}

void MainComponent::timerCallback()
{
    watchdog.beat();
}
