// The export commands, and the messages that report finished and running exports.
#include "bindings/WebSocketController.h"

#include "capture/SessionController.h"
#include "server/WebSocketServer.h"

namespace
{
// Used for failure notices; the success toast sends no duration of its own.
constexpr int failureToastMs = 5000;

// Wrapping the pointer in a var hands over ownership: the object is reference counted and is freed
// when the var goes. Pass a newly made object and don't touch or delete it afterwards.
juce::String serialised(juce::DynamicObject* object)
{
    return juce::JSON::toString(juce::var(object), false, 15);
}

// The finished riff export, with an action that opens its folder.
juce::String exportToast(const juce::File& folder, const juce::String& name, const juce::File& archive)
{
    // The objects nest from the inside out: the command goes into the action, and the action into
    // the toast. The command's path is the folder even when the text shows the archive.
    auto* command = new juce::DynamicObject();
    command->setProperty("type", "OPEN_EXPORT_FOLDER");
    command->setProperty("path", folder.getFullPathName());
    auto* action = new juce::DynamicObject();
    action->setProperty("label", "Open Folder");
    action->setProperty("command", juce::var(command));
    // With no archive on disk the text falls back to the folder. A riff in /out/Riff without its
    // archive ends in "/out/Riff".
    const auto shown = archive.existsAsFile() ? archive.getFullPathName() : folder.getFullPathName();
    auto* toast = new juce::DynamicObject();
    toast->setProperty("type", "SHOW_TOAST");
    toast->setProperty("message",
                       "Export Completed: " + name + juce::String::fromUTF8(" \xe2\x80\x94 ") + shown);
    toast->setProperty("riff_name", name);
    toast->setProperty("action", juce::var(action));
    return serialised(toast);
}

juce::String noticeToast(const juce::String& message)
{
    auto* toast = new juce::DynamicObject();
    toast->setProperty("type", "SHOW_TOAST");
    toast->setProperty("message", message);
    toast->setProperty("duration", failureToastMs);
    return serialised(toast);
}

// Index and count are sent as the exporter gives them, with no shift or check here.
juce::String progressMessage(const juce::String& phase, int elapsedMs, int index, int count,
                             const juce::String& path)
{
    auto* progress = new juce::DynamicObject();
    progress->setProperty("type", "EXPORT_PROGRESS");
    progress->setProperty("phase", phase);
    progress->setProperty("elapsedMs", elapsedMs);
    progress->setProperty("riffIndex", index);
    progress->setProperty("riffCount", count);
    progress->setProperty("path", path);
    return serialised(progress);
}
} // namespace

// The two directions are wired differently. The report callbacks are set on the controller that
// exists now, and are left out if there is none. The commands are installed regardless and look
// the controller up when they run.
void WebSocketController::registerExportCallbacks()
{
    if (auto* controller = parts.sessionController())
    {
        // Each report callback holds its own copy of this small function, so it stays valid after
        // registration returns. The copy still points to this object, which must outlive the
        // callbacks.
        auto broadcast = [this](const juce::String& text) { server.broadcastJson(text.toStdString()); };
        controller->onRiffExported = [broadcast](const juce::File& folder, const juce::String& name,
                                                 const juce::File& archive) {
            broadcast(exportToast(folder, name, archive));
        };
        controller->onAlsProgress = [broadcast](const juce::String& phase, int ms, int index, int count,
                                                const juce::String& path) {
            broadcast(progressMessage(phase, ms, index, count, path));
        };
        controller->onExportFailed = [broadcast](const juce::String& message) {
            broadcast(noticeToast(message));
        };
    }

    server.onExportRiff = [this](const std::string& riffId, int duration) {
        // The id is parsed before posting, so the posted action owns its value and doesn't depend
        // on the caller's string.
        const juce::Uuid id(juce::String::fromUTF8(riffId.c_str()));
        post([this, id, duration] {
            if (auto* controller = parts.sessionController())
                controller->exportRiff(id, duration);
        });
    };
    // The ids keep the client's order and any duplicates, and an empty list is passed on as an
    // empty list.
    server.onExportAls = [this](const std::vector<std::string>& riffIds) {
        std::vector<juce::Uuid> ids;
        for (const auto& riffId : riffIds)
            ids.emplace_back(juce::String::fromUTF8(riffId.c_str()));
        post([this, ids] {
            if (auto* controller = parts.sessionController())
                controller->exportAls(ids);
        });
    };
}
