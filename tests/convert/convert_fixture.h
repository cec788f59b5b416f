// A small stage for the tests of the file conversions: fresh settings, a
// main window on this (user-interface) thread that records the messages
// posted to it, the log texts taken straight from the log ring, and output
// buffers of a chosen size.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "convert/convert_common.h"
#include "core/boxes.h"
#include "core/settings.h"
#include "engine/engine_state.h"
#include "platform/ui/messages.h"
#include "support/fresh_process.h"

namespace converttest {

class ConvertStage : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings(*g_pSettings);
        plat::MarkUiThread();
        g_pSettings->mainWindow =
            window_.Create([this](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
                messages.push_back(msg);
                return 0;
            });
        StopFlag = 0;
    }

    // Every text logged so far, oldest first (the ring is never read here).
    std::vector<std::string> Logged() const {
        LogRing& ring = g_pSettings->logRing;
        std::lock_guard<std::mutex> write(ring.writeGuard);
        std::vector<std::string> texts;
        for (int slot = 1; slot <= ring.writeIndex; ++slot) texts.push_back(ring.slotText[slot]);
        return texts;
    }
    // The messages delivered to the main window so far.
    std::vector<unsigned> Delivered() {
        plat::PumpMessages();
        return messages;
    }
    std::string Line(int n) const { return g_pSettings->StatusLine(n); }

    RunSettings& settings = *g_pSettings;
    std::vector<unsigned> messages;

private:
    // Last, so that it goes first: nothing reaches the handler of a stage that is gone.
    thtest::StageWindow window_;
};

}  // namespace converttest
