// The console back end of dialogs: the controls printed as text, commands
// read from the terminal.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/drives.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui.h"

namespace plat {
namespace {

constexpr const char* kPrompt = "tarvenholm> ";

constexpr const char* kCommandHelp =
    "Commands (a control is named by its number or by its caption):\n"
    "  click CONTROL     press a button, or click a check box or radio button\n"
    "  check CONTROL     tick a check box (or choose a radio button)\n"
    "  uncheck CONTROL   clear a check box\n"
    "  set NUMBER TEXT   type TEXT into a field (a path may be C:\\... or a Linux path)\n"
    "  show              print all controls\n"
    "  about             show the About box\n"
    "  help              print these commands\n"
    "  quit              close the window (a running synchronisation is stopped first)\n";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool Shown(const Control& c) {
    switch (c.spec.kind) {
        case ControlKind::Label:
        case ControlKind::GroupBox:
        case ControlKind::Bitmap:
        case ControlKind::Icon:
        case ControlKind::StatusText: return false;
        default: return c.spec.id != 0 && c.visible;
    }
}

std::string NameOf(const Control& c) { return c.spec.name.empty() ? c.caption : c.spec.name; }

// One control as one line.
std::string ControlLine(const Control& c) {
    std::string id = std::to_string(c.spec.id);
    std::string line = std::string(id.size() < 6 ? 6 - id.size() : 0, ' ') + id + "  ";
    switch (c.spec.kind) {
        case ControlKind::Edit:
            line += NameOf(c) + (NameOf(c).ends_with(':') ? " " : ": ") + WithoutLogin(c.text);
            if (c.spec.readOnly) line += "  (read-only)";
            break;
        case ControlKind::CheckBox: line += std::string(c.check ? "[x] " : "[ ] ") + c.caption; break;
        case ControlKind::RadioButton: line += std::string(c.check ? "(o) " : "( ) ") + c.caption; break;
        case ControlKind::DefaultButton: line += "<<" + c.caption + ">>"; break;
        case ControlKind::PushButton: line += "<" + c.caption + ">"; break;
        case ControlKind::ProgressBar: {
            const long span = static_cast<long>(c.rangeHigh) - c.rangeLow;
            const long percent = span > 0 ? (static_cast<long>(c.position) - c.rangeLow) * 100 / span : 0;
            line += NameOf(c) + (NameOf(c).ends_with(':') ? " " : ": ") + std::to_string(percent) + "%";
            break;
        }
        default: line += c.caption; break;
    }
    if (!c.enabled) line += "  (disabled)";
    return line + "\n";
}

struct Snapshot {
    int id;
    std::string line;
};

std::vector<Snapshot> Take(const Dialog& dialog) {
    std::vector<Snapshot> out;
    for (const Control& c : dialog.Controls().All())
        if (c.spec.id != 0) out.push_back({c.spec.id, Shown(c) ? ControlLine(c) : std::string()});
    return out;
}

// The lines of the controls whose rendering changed.
std::string Changes(const std::vector<Snapshot>& before, const std::vector<Snapshot>& after) {
    std::string out;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i].line == after[i].line) continue;
        if (after[i].line.empty())
            out += std::string(6 - std::min<std::size_t>(6, std::to_string(after[i].id).size()), ' ') +
                   std::to_string(after[i].id) + "  (hidden)\n";
        else
            out += after[i].line;
    }
    return out;
}

// The dialogs that the console shows now, the one on top last (a dialog
// opened over another, as the About box over the main window, reads the
// commands until it ends). User-interface thread only.
std::vector<const Dialog*> g_shown;

// The prompt of a dialog: the main one's, or the title of one opened over
// it, so that the user sees which dialog takes the commands.
std::string PromptOf(const Dialog& dialog) {
    if (g_shown.size() <= 1) return kPrompt;
    return Lower(dialog.Title()) + "> ";
}

// For a dialog opened over another: that it is open, and how it closes.
std::string OpenOverNote(const Dialog& dialog) {
    if (g_shown.size() <= 1) return std::string();
    std::string close = "quit";
    for (const Control& c : dialog.Controls().All())
        if (c.spec.kind == ControlKind::DefaultButton && Shown(c)) close = "click " + c.caption;
    return dialog.Title() + " is open over " + g_shown[g_shown.size() - 2]->Title() + ": type " + close +
           " to close it (quit closes it too).\n";
}

// The id that a word names: a number, or the caption (or name) of a visible
// control, without regard to case. Empty with a message when it names none
// or several.
std::optional<int> Resolve(const Dialog& dialog, const std::string& word, std::string& message) {
    const ControlModel& model = dialog.Controls();
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
        const int id = word.size() <= 9 ? std::stoi(word) : -1;
        if (model.Has(id)) return id;
        message = "There is no control " + word + ". Type show to see them.\n";
        return std::nullopt;
    }
    std::vector<int> hits;
    const std::string wanted = Lower(word);
    for (const Control& c : model.All())
        if (Shown(c) && (Lower(c.caption) == wanted || Lower(c.spec.name) == wanted)) hits.push_back(c.spec.id);
    if (hits.size() == 1) return hits.front();
    if (hits.empty()) {
        message = "There is no control called \"" + word + "\". Type show to see them.\n";
    } else {
        message = "\"" + word + "\" names several controls:";
        for (int id : hits) message += " " + std::to_string(id);
        message += ". Use the number.\n";
    }
    return std::nullopt;
}

// Carries out one command line; returns what to print. `unknown` tells
// that the line named no command or no control of this dialog.
std::string Execute(Dialog& dialog, const std::string& typed, bool& unknown) {
    const std::string line = Trim(typed);
    if (line.empty()) return std::string();
    const std::size_t blank = line.find_first_of(" \t");
    const std::string verb = Lower(line.substr(0, blank));
    const std::string rest = blank == std::string::npos ? std::string() : Trim(line.substr(blank));

    if (verb == "help" || verb == "?") return kCommandHelp;
    if (verb == "show") return RenderControls(dialog);
    if (verb == "about") {
        for (const SystemMenuItem& item : dialog.SystemMenu()) {
            std::string text;
            for (char c : item.text)
                if (c != '&') text += c;
            if (item.command != 0 && Lower(text).rfind("about", 0) == 0) {
                dialog.UserSystemCommand(item.command);
                return std::string();
            }
        }
        return "This window has no About box.\n";
    }
    if (verb == "quit" || verb == "exit") {
        dialog.UserCancel();
        return std::string();
    }
    if (verb == "click" || verb == "check" || verb == "uncheck") {
        if (rest.empty()) return "Which control? For example: " + verb + " 100\n";
        std::string message;
        const auto id = Resolve(dialog, rest, message);
        unknown = !id;
        if (!id) return message;
        const Control* c = dialog.Controls().Find(*id);
        if (verb != "click") {
            const bool box = c->spec.kind == ControlKind::CheckBox;
            const bool radio = c->spec.kind == ControlKind::RadioButton;
            if (!box && !(radio && verb == "check"))
                return "Control " + rest + " is not a check box" + std::string(verb == "check" ? " or radio button" : "") +
                       ".\n";
            const int wanted = verb == "check" ? 1 : 0;
            if (c->check == wanted) return "Control " + rest + " is " + (wanted ? "checked" : "unchecked") + " already.\n";
        }
        if (!dialog.UserClick(*id)) {
            if (!c->visible) return "Control " + rest + " is hidden.\n";
            if (!c->enabled) return "Control " + rest + " is disabled.\n";
            return "Control " + rest + " cannot be clicked.\n";
        }
        return std::string();
    }
    if (verb == "set") {
        const std::size_t gap = rest.find_first_of(" \t");
        const std::string word = rest.substr(0, gap);
        if (word.empty()) return "Which field? For example: set 10 C:\\data\n";
        std::string text = gap == std::string::npos ? std::string() : Trim(rest.substr(gap));
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        std::string message;
        const auto id = Resolve(dialog, word, message);
        unknown = !id;
        if (!id) return message;
        const Control* c = dialog.Controls().Find(*id);
        if (!dialog.UserType(*id, text)) {
            if (c->spec.kind != ControlKind::Edit) return "Control " + word + " is not a field.\n";
            if (c->spec.readOnly) return "Field " + word + " is read-only.\n";
            if (!c->visible) return "Field " + word + " is hidden.\n";
            return "Field " + word + " is disabled.\n";
        }
        return std::string();
    }
    unknown = true;
    return "Unknown command \"" + verb + "\". Type help for the commands.\n";
}

// The live lines while a task runs: the visible progress bars in one line,
// then the dialog's live status lines (each on one line).
std::vector<std::string> LiveLines(const Dialog& dialog) {
    std::vector<std::string> lines;
    if (dialog.LiveStatus().empty()) return lines;
    std::string bars;
    for (const Control& c : dialog.Controls().All()) {
        if (c.spec.kind != ControlKind::ProgressBar || !c.visible) continue;
        const long span = static_cast<long>(c.rangeHigh) - c.rangeLow;
        const long percent = span > 0 ? (static_cast<long>(c.position) - c.rangeLow) * 100 / span : 0;
        bars += (bars.empty() ? "" : "  ") + NameOf(c) + " " + std::to_string(percent) + "%";
    }
    if (!bars.empty()) lines.push_back("Progress: " + bars);
    for (const std::string& text : dialog.LiveStatus()) {
        if (text.empty()) continue;
        std::string line = "  ";
        for (char ch : text) line += ch == '\n' || ch == '\r' || ch == '\t' ? ' ' : ch;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string RenderControls(const Dialog& dialog) {
    std::string out = "\n=== " + dialog.Title() + " ";
    if (out.size() < 65) out.append(65 - out.size(), '=');
    out += "\n";
    std::string frame;
    for (const Control& c : dialog.Controls().All()) {
        if (!Shown(c)) continue;
        if (c.spec.frame != frame) {
            frame = c.spec.frame;
            if (!frame.empty()) out += "  -- " + frame + " --\n";
        }
        out += ControlLine(c);
    }
    if (!dialog.StatusText().empty()) out += "Status: " + dialog.StatusText() + "\n";
    return out + std::string(64, '=') + "\n";
}

void RunConsoleDialog(Dialog& dialog, ConsoleUi& console) {
    dialog.SetStatusObserver([&console](const std::string& text) {
        if (!text.empty()) console.Print("\nStatus: " + text + "\n");
    });
    // While a task runs its progress is shown as it changes.
    std::vector<std::string> shownLive;
    auto showLive = [&dialog, &console, &shownLive] {
        std::vector<std::string> lines = LiveLines(dialog);
        if (lines == shownLive) return;
        shownLive = lines;
        console.ShowLive(lines);
    };
    dialog.SetLiveObserver(showLive);
    dialog.Controls().SetObserver([&dialog, &showLive](int id) {
        if (dialog.Controls().Kind(id) == ControlKind::ProgressBar) showLive();
    });
    g_shown.push_back(&dialog);
    const std::string prompt = PromptOf(dialog);
    const std::string openOver = OpenOverNote(dialog);
    console.Print(RenderControls(dialog) + openOver + "Type help for the commands.\n");
    while (!dialog.Ended()) {
        auto line = console.ReadCommandLine(prompt, [&dialog] { return dialog.Ended(); });
        if (!line) {
            if (dialog.Ended()) break;
            dialog.UserInputClosed();
            // Nothing more can come from the user.
            if (!dialog.Ended()) dialog.EndDialog(2);
            break;
        }
        const auto before = Take(dialog);
        // What the platform notes about the user's own command (a file that
        // no editor could show: where it is) is shown here as well as
        // logged.
        std::string noticed;
        const NoticeHook outerTap =
            SetThreadNoticeTap([&noticed](const std::string& text) { noticed += text + "\n"; });
        bool unknown = false;
        std::string reply = Execute(dialog, *line, unknown);
        SetThreadNoticeTap(outerTap);
        if (unknown) reply += openOver;
        reply += noticed + Changes(before, Take(dialog));
        if (!reply.empty()) console.Print(reply);
    }
    g_shown.pop_back();
    dialog.SetStatusObserver(nullptr);
    dialog.SetLiveObserver(nullptr);
    dialog.Controls().SetObserver(nullptr);
    // A dialog that showed no live lines (the About box over a run) leaves
    // those of the dialog below it standing.
    if (!shownLive.empty()) console.ShowLive({});
}

}  // namespace plat
