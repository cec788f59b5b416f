// A test program runs every case in one process: what a case leaves in the
// process state, also state that no pass set-up resets, is gone when the
// next case begins.
#include <gtest/gtest.h>

#include <string>

#include "convert/key_fields.h"
#include "core/boxes.h"
#include "core/recycle.h"
#include "dialog/dialog_globals.h"
#include "engine/engine_state.h"
#include "support/fresh_process.h"

namespace {

TEST(FreshProcess, LeavesNoTraceOfAnEarlierCase) {
    g_recyclePurgeCount = 7;
    StopFlag = 1;
    FtpJobTemplate.direction = 0;
    FtpJobTemplate.site = "ftp.example.com";
    SourceSide.host = "ftp.example.com";
    RunBuffers[kSourceListBuffer].Allocate(4096);
    g_message = "left over";
    g_uiBusy = 1;
    KeyFormatTable[0] = "left over";
    TokenWindow.StartToken(3);

    thtest::FreshProcess();

    EXPECT_EQ(g_recyclePurgeCount.load(), 0u);
    EXPECT_EQ(StopFlag.load(), 0);
    EXPECT_EQ(FtpJobTemplate.direction, 1);
    EXPECT_EQ(FtpJobTemplate.site, "");
    EXPECT_EQ(SourceSide.host, "");
    EXPECT_FALSE(RunBuffers[kSourceListBuffer].Held());
    EXPECT_EQ(g_message, "");
    EXPECT_EQ(g_uiBusy, 0);
    EXPECT_EQ(KeyFormatTable[0], "");
    EXPECT_EQ(TokenWindow.StartCount(), 0);
}

}  // namespace
