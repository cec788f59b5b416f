// The window back end inside this process: a box that a worker thread asks
// for is shown by the user-interface thread, which goes on delivering posted
// messages while the box is open; the worker waits for the answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ui/gui.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "x_session.h"

TEST(GuiBoxes, AWorkersBoxIsShownByTheUiThreadWhileMessagesArrive) {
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

    std::atomic<int> delivered{0};
    std::atomic<bool> onUiThread{false};
    const plat::WindowHandle window = plat::CreateMessageWindow([&](unsigned, std::uintptr_t, std::intptr_t) {
        onUiThread = plat::IsUiThread();
        ++delivered;
        return std::intptr_t{0};
    });
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = plat::MessageBox("Could not read the file.", plat::MbButtons::AbortRetryIgnore, "Tarvenholm");
        plat::WakeMessageLoop();
    });
    std::thread user([&] {
        const std::string box = x.AwaitWindow("^Tarvenholm$");
        if (box.empty() || x.AwaitDrawn(box).empty()) {
            ADD_FAILURE() << "the box never showed\n" << x.Describe();
            plat::AnswerBoxesFromNowOn();  // the box is withdrawn: the worker and the loop end
            return;
        }
        plat::PostWindowMessage(window, plat::WM_USER + 1);
        for (int i = 0; i < 1500 && delivered == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(answer.load(), 0);  // the box is still open
        x.Key(box, {"Tab", "Return"});  // from Abort to Retry
    });
    plat::RunMessageLoopUntil([&] { return answer.load() != 0; });
    user.join();
    worker.join();
    EXPECT_EQ(answer.load(), plat::IDRETRY);
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_TRUE(onUiThread.load());
    plat::DestroyMessageWindow(window);
    plat::SetUi(nullptr);
    ::unsetenv("TARVENHOLM_UI");
    ::unsetenv("DISPLAY");
}
