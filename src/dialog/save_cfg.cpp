// Save CFG: the settings as the one-line batch file that starts the system
// again with them.
#include "dialog/save_cfg.h"

#include <algorithm>
#include <vector>

#include "core/cmdline.h"
#include "core/log_editor.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "dialog/dialog_globals.h"
#include "dialog/locations.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

SaveCfgLine SaveCfgBuffer;

namespace {

constexpr std::size_t kLineLimit = TEXT_BUFFER_SIZE - 1;

bool CanStandQuoted(const std::string& text) { return text.find_first_of("\"\r\n") == std::string::npos; }

void Box(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

// The rows of the option table that the line holds, in its order.
const std::vector<const OptionRow*>& SavedRows() {
    static const std::vector<const OptionRow*> rows = [] {
        std::vector<const OptionRow*> saved;
        for (const OptionRow& row : OptionTable())
            if (row.savedAt != kNotSaved) saved.push_back(&row);
        std::stable_sort(saved.begin(), saved.end(),
                         [](const OptionRow* a, const OptionRow* b) { return a->savedAt < b->savedAt; });
        return saved;
    }();
    return rows;
}

}  // namespace

void SaveCfgLine::Clear() {
    text_.clear();
    refusedKey_.clear();
    wanted_ = 0;
}

void SaveCfgLine::AppendPiece(const std::string& piece) {
    wanted_ += piece.size();
    // Nothing is cut: once a piece did not fit, the line stays as it was.
    if (wanted_ <= kLineLimit) text_ += piece;
}

void SaveCfgLine::AppendHead() { AppendPiece("start \"Command Window - Tarvenholm\" Tarvenholm.exe "); }

void SaveCfgLine::AppendFlagOption(const char* key, int value) {
    if (value != 0) AppendPiece(std::string(key) + " ");
}

void SaveCfgLine::AppendStringOption(const char* key, const std::string& text) {
    if (text.empty()) return;
    if (!CanStandQuoted(text) && refusedKey_.empty()) refusedKey_ = key;
    AppendPiece(std::string(key) + " \"" + text + "\" ");
}

void SaveCfgLine::AppendIntOption(const char* key, int value) {
    AppendPiece(std::string(key) + " " + std::to_string(value) + " ");
}

void SaveCfgLine::RemoveLastBlank() {
    if (!text_.empty() && text_.back() == ' ') text_.pop_back();
    if (wanted_ > 0) --wanted_;
}

void SaveCfgLine::AppendOptions(const RunSettings& s) {
    for (const OptionRow* row : SavedRows()) {
        if (row->savedWhen != nullptr && !row->savedWhen(s)) continue;
        switch (row->kind) {
            case OptionKind::Switch:
                // A switch without a field stands for itself.
                AppendFlagOption(row->key, std::holds_alternative<std::monostate>(row->field)
                                               ? 1
                                               : OptionIntValue(s, row->field));
                break;
            case OptionKind::Integer: AppendIntOption(row->key, OptionIntValue(s, row->field)); break;
            case OptionKind::Quoted: AppendStringOption(row->key, *OptionTextValue(s, row->field)); break;
            case OptionKind::List: AppendTimeZones(row->key, s); break;
        }
    }
}

// All time zones as 24 alone, else every single offset set, in rising order.
void SaveCfgLine::AppendTimeZones(const char* key, const RunSettings& s) {
    if (s.timeZoneFlags[ALL_TIME_ZONES_ENTRY].load() != 0) {
        AppendIntOption(key, 24);
        return;
    }
    for (int i = 0; i < ALL_TIME_ZONES_ENTRY; ++i)
        if (s.timeZoneFlags[static_cast<std::size_t>(i)].load() == 1)
            AppendIntOption(key, i - TIME_ZONE_OFFSET_BIAS);
}

void SetHelpPageBit(RunSettings& settings, int on) {
    int& mode = settings.helpMode;
    if (on) {
        if (mode == HELP_TEXTS) mode = HELP_PAGES_AND_TEXTS;
        else if (mode == HELP_NONE) mode = HELP_PAGES;
    } else {
        if (mode == HELP_PAGES_AND_TEXTS) mode = HELP_TEXTS;
        else if (mode == HELP_PAGES) mode = HELP_NONE;
    }
}

void SetHelpMessagesBit(RunSettings& settings, int on) {
    int& mode = settings.helpMode;
    if (on) {
        if (mode == HELP_PAGES) mode = HELP_PAGES_AND_TEXTS;
        else if (mode == HELP_NONE) mode = HELP_TEXTS;
    } else {
        if (mode == HELP_PAGES_AND_TEXTS) mode = HELP_PAGES;
        else if (mode == HELP_TEXTS) mode = HELP_NONE;
    }
}

void HelpModeToken(const RunSettings& settings, std::string& token) {
    switch (settings.helpMode) {
        case HELP_NONE: token = "/--"; break;
        case HELP_PAGES: token = "/?-"; break;
        case HELP_PAGES_AND_TEXTS: token = "/??"; break;
        default: token = "/-?"; break;
    }
}

void AppendHelpToken(std::string& token) {
    RunSettings& s = *g_pSettings;
    const int answer = plat::MessageBox(
        "Do you wish the HELP page ( with parameter list values ) be displayed when using the new batch file?  ( ADDS "
        "/? )",
        plat::MbButtons::YesNo);
    SetHelpMessagesBit(s, g_helpMessages);
    SetHelpPageBit(s, answer == plat::IDYES ? 1 : 0);
    HelpModeToken(s, token);
    SaveCfgBuffer.AppendPiece(token + " ");
}

int RunInCommandWindowThread(std::string text, std::string* unshown) {
    return RunEditorCommand(kEditorWindowPrefix + text, unshown);
}

void CTarvenholmDlg::StartCommandWindowThread() {
    if (m_commandWindowThread.joinable()) m_commandWindowThread.join();
    // A file that no editor could show is told in a box, which the
    // user-interface thread shows.
    const auto tell = [this](const std::string& unshown) {
        if (unshown.empty()) return;
        {
            std::lock_guard<std::mutex> lock(m_notShownMutex);
            m_notShown = unshown;
        }
        plat::PostWindowMessage(Window(), WM_FILE_NOT_SHOWN, 0, 0);
    };
    // The thread works on its own copy: a later Save CFG may change the text.
    const auto run = [text = g_commandWindowArgs, tell] {
        plat::LowerThreadPriority();
        std::string unshown;
        (void)RunInCommandWindowThread(text, &unshown);
        tell(unshown);
    };
    // Without a thread for it (a process limit) it runs here: the command
    // only starts the window and does not wait for it.
    if (!plat::StartThread(m_commandWindowThread, run)) {
        std::string unshown;
        (void)RunInCommandWindowThread(g_commandWindowArgs, &unshown);
        tell(unshown);
    }
}

namespace {

// A value that cannot stand in double quotes, or a line that the
// interpreter would not take whole, would give a batch file that breaks:
// refused (logged and shown) before the help question is asked. The line is
// tried with the help token in use now (every help token has the same
// length). True when refused.
bool RefusedBeforeTheHelpQuestion(const RunSettings& s) {
    std::string token;
    SaveCfgLine trial;
    trial.AppendHead();
    HelpModeToken(s, token);
    trial.AppendPiece(token + " ");
    trial.AppendOptions(s);
    trial.RemoveLastBlank();
    if (!trial.RefusedKey().empty()) {
        g_message = PrintfText("*SAVE CFG* REFUSED: THE VALUE OF %s HOLDS A DOUBLE QUOTE, A CR OR AN LF, WHICH A "
                               "BATCH FILE LINE CANNOT CARRY.\nPLEASE CHANGE IT AND SAVE AGAIN.  NOTHING WAS SAVED.",
                               trial.RefusedKey().c_str());
    } else if (trial.TooLong()) {
        g_message = PrintfText("*SAVE CFG* REFUSED: THE BATCH FILE LINE WOULD HOLD %d CHARACTERS, MORE THAN THE %d "
                               "THAT IT MAY HOLD.\nPLEASE SHORTEN THE LONGEST VALUES (PATHS, FILTER LISTS) AND "
                               "SAVE AGAIN.  NOTHING WAS SAVED.",
                               static_cast<int>(trial.WantedLength()), static_cast<int>(kLineLimit));
    } else {
        return false;
    }
    PostLogMessage(g_message);
    Box(g_message);
    return true;
}

}  // namespace

void CTarvenholmDlg::OnSaveCfg() {
    RunSettings& s = *g_pSettings;
    ShowControlHelp();
    std::string token;
    SaveCfgBuffer.Clear();
    PostLogMessage("*SAVE CFG* INITIATED...");
    PostLogMessage("Simulating Start to verify that batch file will work...");
    // Start checks the dialog's values and copies them into the settings,
    // changing no control and starting nothing.
    g_validateOnly = 1;
    OnStart();
    g_validateOnly = 0;
    // Values that Start refuses would make a batch file that does not run:
    // nothing is saved, and the box says why.
    if (!m_startRefusal.empty()) {
        g_message = "*SAVE CFG* NOT DONE: THE DIALOG'S VALUES DID NOT PASS THE CHECKS OF START:\n\n" + m_startRefusal +
                    "\n\nNOTHING WAS SAVED.";
        PostLogMessage(g_message);
        Box(g_message);
        return;
    }
    PostLogMessage("Saving all dialog values to buffer...");
    if (RefusedBeforeTheHelpQuestion(s)) return;
    // The help question decides the token, and the help mode of this
    // program too.
    SaveCfgBuffer.AppendHead();
    AppendHelpToken(token);
    SaveCfgBuffer.AppendOptions(s);
    SaveCfgBuffer.RemoveLastBlank();
    PostLogMessage("Getting filename from operator...");
    plat::FileDialogRequest request;
    request.save = true;
    request.filter = "Command Window Batch File (*.cmd)|*.cmd|All Files (*.*)|*.*";
    request.overwritePrompt = true;
    const auto chosen = plat::Ui().FileDialog(request);
    if (!chosen) {
        PostLogMessage("*SAVE CFG* CANCELLED BY USER!");
        Box("*SAVE CFG* CANCELLED BY USER!");
        return;
    }
    if (RefuseOffDrivePath(*chosen, "Save CFG")) return;
    // The name is used as chosen: no extension is added.
    const std::string path = *chosen;
    PostLogMessage(PrintfText("Writing values to %s ...", path.c_str()));
    // The file can hold FTP passwords: it is for its owner only.
    auto fail = [this](const char* title, const std::string& cause) {
        m_status = title;
        m_originalInfo.clear();
        m_copyInfo.clear();
        g_message = cause.empty() ? std::string(title) : PrintfText("%s --- %s", title, cause.c_str());
        PostLogMessage(g_message);
        PushMembers();
        Box(g_message);
    };
    try {
        plat::File file(path, plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone |
                                  plat::File::typeBinary | plat::File::ownerOnly | plat::File::createFresh);
        file.Write(SaveCfgBuffer.Text().data(), SaveCfgBuffer.Text().size());
        file.Close();
    } catch (const plat::FileException& e) {
        fail("ERROR saving Config File!", e.Description().substr(0, kLineLimit));
        return;
    } catch (...) {
        fail("General ERROR saving Config File!", std::string());
        return;
    }
    PostLogMessage(PrintfText("*SAVE CFG* to file: %s COMPLETED SUCCESSFULLY!", path.c_str()));
    if (plat::MessageBox("Would you like to inspect/edit the just created batch file?", plat::MbButtons::YesNo) !=
        plat::IDYES)
        return;
    if (!QuotableInCommand(s.editorCommand) || !QuotableInCommand(path)) return;
    g_commandWindowArgs = "\"" + s.editorCommand + "\" \"" + path + "\"";
    StartCommandWindowThread();
}
