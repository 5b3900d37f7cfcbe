#pragma once

#include <functional>
#include <string>

// Opening the maker's web pages and starting an update of the instrument, for clients that ask for them.
namespace quelto::updater
{
// Whether `url` lies under one of the maker's two addresses (build settings; an empty one allows nothing)
// and holds no dot segment, backslash, white space or control character.
bool isAllowedExternalUrl(const std::string& url);
// Opens an allowed address (the latest-release page for an empty one) in the default browser.
bool openExternalUrl(const std::string& url);
// Starts the standalone application in its update mode; else opens `fallback` (or the latest-release page).
bool launchStandaloneUpdateHelper(const std::string& fallback);

// The hook through which a standalone build handles updates itself. Any thread.
void registerStandaloneUpdateTrigger(std::function<void()> trigger);
bool triggerStandaloneUpdateIfRegistered();

// Whether a client's plain "What's new" (the latest-release page) and "TRIGGER_UPDATE" can do anything here.
bool canOpenReleasePage();
bool canStartUpdate();

// The three addresses this build was configured with.
struct Addresses
{
    std::string codeHostPrefix, webPrefix, latestRelease;
};
const Addresses& configuredAddresses();
// For tests: the same rules for another set of addresses.
bool isAllowedExternalUrl(const std::string& url, const Addresses& addresses);
} // namespace quelto::updater
