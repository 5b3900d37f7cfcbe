/*
 * Decides which web addresses may be opened for a client, opens them, and starts updates through a
 * registered trigger, the installed application or the browser. Whatever goes to the browser
 * passes through openExternalUrl and its check, including the release page and the update
 * fallback. The trigger is the one piece of shared state that changes, and triggerMutex guards it.
 * The helper launch does not consult the trigger, so a caller that wants it must try it
 * separately.
 */
#include "server/Updater.h"

#include "core/QueltoLogger.h"
#include "platform/Spawn.h"
#include "server/ClientText.h"

#include <juce_core/juce_core.h>

#include <mutex>

#ifndef QUELTO_CODE_HOST_URL_PREFIX
#define QUELTO_CODE_HOST_URL_PREFIX ""
#endif
#ifndef QUELTO_WEB_URL_PREFIX
#define QUELTO_WEB_URL_PREFIX ""
#endif
#ifndef QUELTO_LATEST_RELEASE_URL
#define QUELTO_LATEST_RELEASE_URL ""
#endif

namespace quelto::updater
{
namespace
{
constexpr const char* standaloneApp = "/Applications/Quelto.app";
constexpr size_t loggedUrlBytes = 512; // the address comes from a client

void log(const juce::String& message)
{
    QueltoLogger::log("Updater", message);
}

std::mutex triggerMutex;
std::function<void()> registeredTrigger;

bool isUnderPrefix(const std::string& url, const std::string& prefix)
{
    // Every string starts with an empty prefix, so without the first test an unset prefix would
    // admit any address.
    if (prefix.empty() || !url.starts_with(prefix))
        return false;
    // The prefix must end at a separator: one ending in /app admits /app/x and /app?x but not
    // /apple. It should therefore be configured without a trailing slash.
    return url.size() == prefix.size() ||
           std::string_view("/#?").find(url[prefix.size()]) != std::string_view::npos;
}

// A browser resolves "." and ".." segments, also percent-encoded ones, which would lead out of the prefix.
bool hasDotSegment(const std::string& url)
{
    // Decoding first, in either case, makes a segment such as .%2E count as "..". Only whole path
    // segments are compared, so v1.2 passes, as do dots after ? or #.
    auto text = juce::String(url).replace("%2e", ".", true);
    const auto path = text.upToFirstOccurrenceOf("?", false, false).upToFirstOccurrenceOf("#", false, false);
    for (const auto& segment : juce::StringArray::fromTokens(path, "/", ""))
        if (segment == "." || segment == "..")
            return true;
    return false;
}

bool hasUnsafeCharacter(const std::string& url)
{
    // Browsers may read a backslash as a slash, which would get past the segment test above; its
    // encoded form is refused below.
    for (const unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '\\')
            return true;
    return juce::String(url).containsIgnoreCase("%5c");
}
} // namespace

const Addresses& configuredAddresses()
{
    static const Addresses addresses{QUELTO_CODE_HOST_URL_PREFIX, QUELTO_WEB_URL_PREFIX,
                                     QUELTO_LATEST_RELEASE_URL};
    return addresses;
}

bool isAllowedExternalUrl(const std::string& url, const Addresses& addresses)
{
    if (!isUnderPrefix(url, addresses.codeHostPrefix) && !isUnderPrefix(url, addresses.webPrefix))
        return false;
    return !hasDotSegment(url) && !hasUnsafeCharacter(url);
}

bool isAllowedExternalUrl(const std::string& url)
{
    return isAllowedExternalUrl(url, configuredAddresses());
}

bool openExternalUrl(const std::string& url)
{
    // The default page takes the same check as a client's address, so a release page outside both
    // prefixes is not opened.
    const auto& target = url.empty() ? configuredAddresses().latestRelease : url;
    if (isAllowedExternalUrl(target))
        return quelto::platform::openWithDefaultApplication(juce::String(target));
    log("Blocked disallowed external URL: " +
        quelto::websocket::forLog(juce::String(target), loggedUrlBytes));
    return false;
}

bool canOpenReleasePage()
{
    return isAllowedExternalUrl(configuredAddresses().latestRelease);
}

bool canStartUpdate()
{
    {
        // The lock covers only the look at the trigger, so the file test below runs without it.
        const std::lock_guard lock(triggerMutex);
        if (registeredTrigger)
            return true;
    }
    return juce::File(standaloneApp).exists() || canOpenReleasePage();
}

bool launchStandaloneUpdateHelper(const std::string& fallback)
{
    if (juce::File(standaloneApp).exists())
    {
        log("Launching Quelto.app --update-only from VST3");
        // The -n asks for a new instance even if the application is running, and what follows
        // --args goes to the application itself.
        if (quelto::platform::launchProgram(
                {"/usr/bin/open", "-n", "-a", standaloneApp, "--args", "--update-only"}))
            return true;
        log("Failed to spawn open -a Quelto.app, falling back to browser");
    }
    else
        log(juce::String(standaloneApp) + " not found, falling back to browser");
    // The result stays false even when the browser opens, so true means only that the helper was
    // launched.
    openExternalUrl(fallback);
    return false;
}

void registerStandaloneUpdateTrigger(std::function<void()> trigger)
{
    const std::lock_guard lock(triggerMutex);
    registeredTrigger = std::move(trigger);
}

bool triggerStandaloneUpdateIfRegistered()
{
    std::function<void()> trigger;
    {
        const std::lock_guard lock(triggerMutex);
        // The trigger is copied under the lock and called outside it: one that registers another
        // trigger would otherwise deadlock, and the copy stays valid if another thread replaces
        // the original.
        trigger = registeredTrigger;
    }
    if (!trigger)
        return false;
    trigger();
    return true;
}
} // namespace quelto::updater
