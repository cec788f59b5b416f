// The desktop's text editor: the application that the desktop opens text
// files with, as xdg-mime names it, found from the Exec line of its desktop
// entry and started as the program itself with the file as an argument, so
// that the process the interpreter keeps is the one that shows the file.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/os/process.h"
#include "platform/shell/shell_internal.h"

namespace plat::shell {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The folders that hold applications' desktop entries, the user's first.
std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders;
    std::string home = Env("XDG_DATA_HOME");
    if (home.empty() && !Env("HOME").empty()) home = Env("HOME") + "/.local/share";
    if (!home.empty() && home[0] == '/') folders.push_back(home + "/applications");
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        // A relative entry would depend on the current folder: never used.
        if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/applications");
        at = end + 1;
    }
    return folders;
}

// The keys of the [Desktop Entry] group, unlocalised.
std::vector<std::pair<std::string, std::string>> EntryKeys(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::ifstream in(path);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::size_t valueAt = eq + 1;
        while (valueAt < line.size() && line[valueAt] == ' ') ++valueAt;
        if (key.find('[') == std::string::npos) keys.emplace_back(key, line.substr(valueAt));
    }
    return keys;
}

std::string Key(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& name) {
    for (const auto& [key, value] : keys)
        if (key == name) return value;
    return {};
}

// The escapes of a string value (\s \n \t \r \\).
std::string Unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += next; break;
        }
    }
    return out;
}

// One argument of an Exec line: its parts, each taken literally where it
// stood in double quotes, else with its field codes.
struct Part {
    std::string text;
    bool quoted = false;
};
using Argument = std::vector<Part>;

// The arguments of an Exec line; nothing when a quote is left open.
std::optional<std::vector<Argument>> SplitExec(const std::string& exec) {
    std::vector<Argument> args;
    Argument current;
    bool inArgument = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c != '"') {
            if (current.empty() || current.back().quoted) current.push_back({});
            current.back().text += c;
            continue;
        }
        Part quoted{{}, true};
        bool closed = false;
        for (++i; i < exec.size(); ++i) {
            if (exec[i] == '"') {
                closed = true;
                break;
            }
            if (exec[i] == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                ++i;
            quoted.text += exec[i];
        }
        if (!closed) return std::nullopt;
        current.push_back(std::move(quoted));
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

// A runnable program named by an entry: a path, or a name on PATH.
std::optional<std::string> Runnable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    return FindProgramOnPath(name);
}

// The editor of one desktop entry: its Exec line with the entry's own field
// codes expanded, the file's still marked. Nothing for an entry that is no
// application of its own window (hidden, for a terminal, its program not
// there).
struct Editor {
    std::vector<Argument> args;
    std::string program;
    std::string icon, name, entryPath;
};

std::optional<Editor> EditorOfEntry(const std::string& path) {
    const auto keys = EntryKeys(path);
    if (keys.empty()) return std::nullopt;
    const std::string type = Key(keys, "Type");
    if ((!type.empty() && type != "Application") || Key(keys, "Hidden") == "true" || Key(keys, "Terminal") == "true")
        return std::nullopt;
    const std::string tryExec = Unescaped(Key(keys, "TryExec"));
    if (!tryExec.empty() && !Runnable(tryExec)) return std::nullopt;
    auto args = SplitExec(Unescaped(Key(keys, "Exec")));
    if (!args || args->empty() || (*args)[0].size() != 1) return std::nullopt;
    auto program = Runnable((*args)[0][0].text);
    if (!program) return std::nullopt;
    return Editor{std::move(*args), *program, Unescaped(Key(keys, "Icon")), Unescaped(Key(keys, "Name")), path};
}

// The desktop entry of the default application for text files.
std::optional<Editor> FindDesktopTextEditor() {
    auto answer = ProgramOutput({"xdg-mime", "query", "default", "text/plain"}, 10);
    if (!answer) return std::nullopt;
    std::string id = answer->substr(0, answer->find('\n'));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t')) id.pop_back();
    // A desktop file id: a name, never a path.
    if (id.size() <= 8 || id.compare(id.size() - 8, 8, ".desktop") != 0 || id.find('/') != std::string::npos ||
        id[0] == '.')
        return std::nullopt;
    // "vendor-app.desktop" may stand as vendor/app.desktop.
    std::vector<std::string> names{id};
    if (const std::size_t dash = id.find('-'); dash != std::string::npos)
        names.push_back(id.substr(0, dash) + "/" + id.substr(dash + 1));
    for (const std::string& folder : ApplicationFolders())
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            if (::access(path.c_str(), R_OK) != 0) continue;
            // The first entry of the id that stands is the one in force.
            return EditorOfEntry(path);
        }
    return std::nullopt;
}

// Finding the editor runs a program and reads files; it is done again only
// where what it depends on has changed.
std::mutex g_cacheMutex;
std::string g_cacheKey;
std::optional<Editor> g_cached;
bool g_cacheValid = false;

std::string CacheKey() {
    std::string key;
    for (const char* name : {"PATH", "HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                             "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
        key += Env(name) + '\n';
    return key;
}

}  // namespace

std::optional<std::vector<std::string>> DesktopTextEditor(const std::string& file) {
    std::optional<Editor> editor;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        const std::string key = CacheKey();
        if (!g_cacheValid || key != g_cacheKey) {
            g_cached = FindDesktopTextEditor();
            g_cacheKey = key;
            g_cacheValid = true;
        }
        editor = g_cached;
    }
    if (!editor) return std::nullopt;
    std::vector<std::string> argv{editor->program};
    bool fileGiven = false;
    for (std::size_t k = 1; k < editor->args.size(); ++k) {
        const Argument& arg = editor->args[k];
        // %i alone: the entry's icon as an option of its own.
        if (arg.size() == 1 && !arg[0].quoted && arg[0].text == "%i") {
            if (!editor->icon.empty()) {
                argv.push_back("--icon");
                argv.push_back(editor->icon);
            }
            continue;
        }
        std::string text;
        // Written as it stands: an argument that is not only field codes.
        bool literal = false;
        for (const Part& part : arg) {
            if (part.quoted) {
                text += part.text;
                literal = true;
                continue;
            }
            for (std::size_t i = 0; i < part.text.size(); ++i) {
                if (part.text[i] != '%' || i + 1 == part.text.size()) {
                    text += part.text[i];
                    literal = true;
                    continue;
                }
                const char code = part.text[++i];
                switch (code) {
                    case 'f': case 'F': case 'u': case 'U':
                        text += file;
                        fileGiven = true;
                        literal = true;
                        break;
                    case 'c': text += editor->name; break;
                    case 'k': text += editor->entryPath; break;
                    case '%': text += '%'; break;
                    default: break;  // deprecated and unknown codes stand for nothing
                }
            }
        }
        // An argument of field codes that stand for nothing is dropped.
        if (literal || !text.empty()) argv.push_back(text);
    }
    // An entry without a field code for files takes the file at the end.
    if (!fileGiven) argv.push_back(file);
    return argv;
}

void ForgetDesktopTextEditor() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cacheValid = false;
    g_cached.reset();
    g_cacheKey.clear();
}

}  // namespace plat::shell
