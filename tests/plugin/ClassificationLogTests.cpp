// The classification log is written by anyone who can reach the port, so the built plug-in must keep it
// from filling the disk where the takes are saved.
#include "WsTestClient.h"

#include "platform/Folders.h"
#include "support/OfflineHost.h"

#include <gtest/gtest.h>

// 25 MiB sent as lines of 8 KiB as fast as one client can leave at most 12 MiB of log, all of it in
// whole lines after the header.
TEST(ClassificationLogRoute, AFloodLeavesABoundedLog)
{
    quelto::test::OfflineHost host;
    ASSERT_TRUE(host.isLoaded()) << host.getError();
    constexpr size_t lineBytes = 8 << 10, sentBytes = 25 << 20;
    const std::string line = "1735500000," + std::string(lineBytes - 20, 'f') + ",0,other";
    int answered = 0;
    for (size_t sent = 0; sent < sentBytes; sent += line.size())
        answered += httpGet(3456, "/log/" + line, 5000).status != 0 ? 1 : 0;
    EXPECT_EQ(answered, int(sentBytes / line.size()) + 1) << "every request is answered";

    juce::int64 kept = 0;
    for (const auto& file : quelto::platform::queltoLogsFolder().findChildFiles(juce::File::findFiles, false,
                                                                                "classification_log*"))
    {
        kept += file.getSize();
        const auto text = file.loadFileAsString();
        EXPECT_TRUE(text.startsWith("timestamp,riffId,layerIdx,classification\r\n")) << file.getFileName();
        EXPECT_TRUE(text.endsWith(juce::String(line) + "\n")) << file.getFileName();
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, juce::int64(12) << 20);
}
