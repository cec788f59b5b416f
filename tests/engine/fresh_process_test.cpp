// A test program runs every case in one process: what a case leaves in the
// process state, also state that no pass set-up resets, is gone when the
// next case begins.
#include <gtest/gtest.h>

#include <string>

#include "convert/key_fields.h"
#include "core/boxes.h"
#include "core/recycle.h"
#include "dialog/dialog_globals.h"
#include "engine/dir_listing.h"
#include "engine/engine_fixture.h"
#include "engine/engine_state.h"
#include "engine/listings.h"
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

// What the listings of a pass found (here the recycle folder inside the
// ORIGINAL, whose items the pass leaves alone) goes with the case that ran
// the pass.
class FreshListings : public enginetest::EngineStage {};

TEST_F(FreshListings, LeaveNoTraceOfAnEarlierCasesPass) {
    g_recycleFolder = "C:\\Orig\\Recycle";
    Write("C:\\Orig\\a.txt", "a");
    Write("C:\\Copy\\a.txt", "a");
    UseFolders("C:\\Orig", "C:\\Copy");
    ASSERT_EQ(RunCompare(), RUN_OK);
    ListingItem item;
    item.name = "kept.txt";
    item.relativeFolder = "Recycle\\";
    item.relativeItemPath = "Recycle\\kept.txt";
    ASSERT_TRUE(LeaveAlone(settings(), item));

    thtest::FreshProcess();

    EXPECT_FALSE(LeaveAlone(*g_pSettings, item));
}

}  // namespace
