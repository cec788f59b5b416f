/*
 * Puts the process back as it was at the start, before each test. InstallFreshProcess records the
 * environment and the current folder once, then appends a gtest listener whose OnTestStart calls
 * FreshProcess. FreshProcess restores the environment and the folder first, so that the time zone
 * and drive map reloaded after them read the start values. It then resets the platform hooks, the
 * core and dialog state, and the engine and conversion state. StageWindow holds at most one
 * message window and destroys it on Create, on Destroy and at its own end.
 */
#include "support/fresh_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "convert/convert_common.h"
#include "core/app_paths.h"
#include "core/boxes.h"
#include "core/core_state.h"
#include "core/help_pages.h"
#include "core/log_writer.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "dialog/criterion_words.h"
#include "dialog/dialog_globals.h"
#include "dialog/tarvenholm_dlg.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/os/clock.h"
#include "platform/ui/controls.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace thtest {
namespace {

std::map<std::string, std::string> g_startEnvironment;
std::string g_startFolder;

// Splits each entry at its first '=', so "A=b=c" maps A to "b=c"; entries without '=' are skipped.
std::map<std::string, std::string> Environment() {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return vars;
}

// Names added since the start are unset, then every start value is set again, overwriting any that
// changed.
void RestoreEnvironment() {
    for (const auto& [name, value] : Environment())
        if (g_startEnvironment.count(name) == 0) unsetenv(name.c_str());
    for (const auto& [name, value] : g_startEnvironment) setenv(name.c_str(), value.c_str(), 1);
}

class FreshProcessListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { FreshProcess(); }
};

}  // namespace

void InstallFreshProcess() {
    g_startEnvironment = Environment();
    char folder[4096];
    // A path longer than the buffer makes getcwd fail, leaving g_startFolder empty, and
    // FreshProcess then skips the chdir.
    if (getcwd(folder, sizeof folder) != nullptr) g_startFolder = folder;
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessListener);
}

void FreshProcess() {
    // The platform.
    RestoreEnvironment();
    if (!g_startFolder.empty() && chdir(g_startFolder.c_str()) != 0) ADD_FAILURE() << "cannot return to " << g_startFolder;
    plat::ReloadTimeZone();
    plat::ResetDriveMap();
    plat::SetNoticeHook(nullptr);
    plat::testclock::Disable();
    plat::testclock::SetSleepHook(nullptr);
    plat::testing::SimulateDiskFull("", 0);
    plat::testing::OverrideDriveBytes(0, 0, 0);
    plat::testing::ForceCopyingMoves(false);
    plat::testing::BeforeCopiedSourceGoes(nullptr);
    plat::testing::RestoreBuiltInCommands();
    plat::testing::ForgetUsableProcessors();
    plat::SetModalRunner(nullptr);
    plat::SetUi(nullptr);
    plat::SetOkBoxesWait(true);
    plat::testing::ForgetStartNotes();
    plat::testing::ResetMessageQueue();

    // The core and the dialog.
    ResetCoreState();
    SetShellCommandRunner(nullptr);
    SetHelpExitHandler(nullptr);
    SetRunThreadProcs(nullptr, nullptr);
    ResetDialogState();
    SelectCriterionWords();

    // The engine and the conversions.
    ResetEngineState();
    // The per-pass state that the engine's modules keep for themselves is
    // reset by the set-up of a compare pass.
    ResetPassState(g_runSettings);
    ResetConvertState();
}

plat::WindowHandle StageWindow::Create(plat::MessageHandler handler) {
    // Any window already held is destroyed first, so a second Create never leaves the earlier
    // window alive.
    Destroy();
    window_ = plat::CreateMessageWindow(std::move(handler));
    return window_;
}

void StageWindow::Destroy() {
    if (window_ != 0) plat::DestroyMessageWindow(window_);
    window_ = 0;
}

}  // namespace thtest
