// A dialog drawn as a window inside this process while a worker changes its
// bar and status far faster than a screen shows them: the window takes the
// changes at the pace of the notices, and the last state always shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ui/controls.h"
#include "platform/ui/gui.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kChanged = plat::WM_USER + 1;
constexpr int kBar = 1520;
constexpr int kChanges = 300;

// A bar and a status line that show the worker's latest value.
class PaceProbe : public plat::Dialog {
public:
    PaceProbe() : plat::Dialog("Pace") {
        SetTemplateSize(200, 60);
        plat::ControlSpec bar;
        bar.id = kBar;
        bar.kind = plat::ControlKind::ProgressBar;
        bar.rect = {10, 10, 180, 12};
        Controls().Add(bar);
        plat::ControlSpec status;
        status.id = 30;
        status.kind = plat::ControlKind::StatusText;
        status.rect = {10, 30, 180, 20};
        Controls().Add(status);
    }

    std::atomic<int> value{0};
    std::atomic<int> deliveries{0};
    Clock::time_point lastDelivered;

protected:
    std::intptr_t OnWindowMessage(unsigned msg, std::uintptr_t, std::intptr_t) override {
        if (msg != kChanged) return 0;
        ++deliveries;
        const int now = value.load();
        Controls().SetPosition(kBar, now);
        SetLiveStatus({"ITEM " + std::to_string(now)});
        lastDelivered = Clock::now();
        return 0;
    }
};

}  // namespace

TEST(GuiPace, ABurstOfChangesIsDrawnAtTheNoticesPaceEndingInTheLastState) {
    guitest::XSession* session = guitest::InProcessSession();
    if (!session) GTEST_SKIP() << "Xvfb could not be started";
    const guitest::XSession& x = *session;
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("TARVENHOLM_UI", "gui", 1);
    plat::MarkUiThread();
    plat::InstallGuiBackend();
    plat::SetUi(nullptr);
    ASSERT_EQ(plat::Ui().Name(), "gui");

    PaceProbe dialog;
    plat::SetNoticeMessages(dialog.Window(), {kChanged});
    Clock::time_point firstPost;
    bool lastShown = false;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        const std::string window = x.AwaitWindow("^Pace$");
        if (window.empty()) {
            ADD_FAILURE() << "the window never showed";
            return;
        }
        // The bar from empty to full, one step a millisecond or so, each
        // step told at once.
        firstPost = Clock::now();
        for (int i = 1; i <= kChanges; ++i) {
            dialog.value = i * 100 / kChanges;
            plat::PostWindowMessage(dialog.Window(), kChanged);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Nothing follows the last notice: the window still shows its
        // state, the bar full to its right end.
        const guitest::WindowGeometry g = x.Geometry(window);
        const std::string picture = std::string(TH_BUILD_DIR) + "/gui-pace.png";
        const int px = 186 * g.width / 200;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!lastShown && Clock::now() < deadline) {
            if (!x.Screenshot(window, picture)) continue;
            // A column through the bar's right end, down its height: the
            // theme's blue fill somewhere.
            for (int py = 10 * g.height / 60; py <= 22 * g.height / 60 && !lastShown; ++py) {
                const std::string colour = x.PixelColour(picture, px, py);
                const long rgb = colour.size() == 7 ? std::strtol(colour.c_str() + 1, nullptr, 16) : 0;
                lastShown = (rgb & 0xFF) > ((rgb >> 16) & 0xFF) + 60;
            }
        }
        // Escape ends the dialog; a key that a loaded machine lets pass is
        // given again while the dialog runs.
        for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
            x.Key(window, {"Escape"});
            const auto until = Clock::now() + std::chrono::seconds(6);
            while (!ended && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) ADD_FAILURE() << "the dialog went on after Escape\n" << x.Describe();
    });
    dialog.DoModal();
    ended = true;
    worker.join();

    EXPECT_TRUE(lastShown) << "the bar does not show the last value";
    EXPECT_EQ(dialog.Controls().Position(kBar), 100);
    EXPECT_EQ(dialog.LiveStatus(), std::vector<std::string>{"ITEM 100"});
    // Each delivery comes at least one notice delay after the one before:
    // a few a second, never one for every change.
    const auto spanMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(dialog.lastDelivered - firstPost).count();
    EXPECT_LE(dialog.deliveries.load(), spanMs / plat::kNoticeDelayMs + 2)
        << dialog.deliveries.load() << " deliveries in " << spanMs << " ms";
    EXPECT_GE(dialog.deliveries.load(), 1);

    plat::SetUi(nullptr);
    ::unsetenv("TARVENHOLM_UI");
    ::unsetenv("DISPLAY");
}
