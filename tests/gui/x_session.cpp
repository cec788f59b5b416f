/*
 * Runs programs against a private Xvfb server for GUI tests. XSession starts the server, reads
 * back the display number it chose, writes a leak suppression file named after that number, and
 * gives every child program an environment that points at that display. Child programs are started
 * with posix_spawn: Capture keeps their standard output, StartProgram sends it to a file, and
 * AwaitExit reaps them within a deadline. Window queries and input go through xdotool, pictures go
 * through the ImageMagick import and convert tools, and window-manager state is read directly with
 * Xlib. Most waits poll every 20 ms until a deadline; Restart and the destructor end openbox
 * before the server.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/test_support.h"

// Xlib last: its macros (Status, None, Bool) are for this file alone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace guitest {

// One "leak:" pattern per line. The same text is written to each session's suppression file for
// child programs and is returned to this program's own leak checker at exit.
const char* const kToolkitLeaks = "leak:libfontconfig.so\nleak:libglib-2.0.so\n";

namespace {

// The result points into the strings and ends with the null entry that posix_spawn needs, so the
// strings must outlive it and must not be resized meanwhile; callers therefore keep local copies.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Runs a program to its end; its standard output.
std::string Capture(std::vector<std::string> argv, std::vector<std::string> env) {
    int out[2];
    // O_CLOEXEC keeps both ends out of the child, except through the dup2 onto descriptor 1, whose
    // copy does not inherit close-on-exec.
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Output from a program that died by a signal or exited nonzero is dropped, so callers
        // treat an empty result as failure; for example, timeout exiting with 124 gives "".
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text.clear();
    }
    ::close(out[0]);
    return text;
}

// Splits on any white space, so xdotool's "12\n34\n" gives {"12", "34"}.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

// rfind(p, 0) == 0 is a starts-with test: each inherited entry that begins with any prefix is
// dropped, so "DISPLAY=" removes DISPLAY but not other names that merely start with DISPLAY.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const auto& p : prefixes)
            if (entry.rfind(p, 0) == 0) keep = false;
        if (keep) env.push_back(entry);
    }
    return env;
}

Started StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                     const std::string& outputPath) {
    std::vector<std::string> argv = args, env = environment;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The output file is truncated and created with mode 0600, then standard error is duplicated
    // from descriptor 1, so both streams land in the one file in the order they were written.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    Started started;
    started.outputPath = outputPath;
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a path; on failure pid is left as
    // Started has it.
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data()) == 0) started.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Returns the exit code, or 128 plus the signal number for a death by signal (SIGKILL gives 137).
// On a waitpid error or a timeout it returns -1, and after a timeout the child is killed and
// reaped so it does not linger.
int AwaitExit(int pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

XSession::XSession(const std::string& screen) { Begin(screen); }

// Clearing display_ and leakList_ before Begin means that a failed start leaves no stale display
// name or file name behind.
void XSession::Restart(const std::string& screen) {
    KillServer();
    if (!leakList_.empty()) ::unlink(leakList_.c_str());
    display_.clear();
    leakList_.clear();
    Begin(screen);
}

void XSession::Begin(const std::string& screen) {
    // The server picks a free display and writes its number to the pipe.
    int numberPipe[2];
    if (::pipe(numberPipe) != 0) return;
    // -displayfd makes Xvfb write the chosen number and a newline to that descriptor; -noreset
    // keeps the server from resetting when its last client disconnects.
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", screen,
                                  "-nolisten", "tcp", "-noreset"};
    std::vector<std::string> env = EnvironmentWithout({"DISPLAY="});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end stays open in the child because pipe, unlike pipe2 above, sets no
    // close-on-exec.
    posix_spawn_file_actions_addclose(&actions, numberPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(numberPipe[1]);
    if (spawned != 0) {
        ::close(numberPipe[0]);
        return;
    }
    server_ = pid;
    std::string number;
    pollfd pfd{numberPipe[0], POLLIN, 0};
    // Each byte may take up to 30 s to arrive; "12\n" gives display ":12".
    while (::poll(&pfd, 1, 30000) > 0) {
        char c;
        if (::read(numberPipe[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(numberPipe[0]);
    // server_ is already set here, so KillServer or the destructor still ends the server when no
    // number arrived.
    if (number.empty()) return;
    display_ = ":" + number;
    // Naming the file by display number keeps concurrent sessions on different displays from
    // sharing one file.
    leakList_ = "/tmp/tarvenholm-leaks-" + number + ".supp";
    thtest::WriteFile(leakList_, kToolkitLeaks);
}

std::string XSession::StartWindowManager() {
    // While an openbox process is recorded, a repeat call reports success without starting
    // another.
    if (manager_ > 0) return {};
    std::vector<std::string> argv{"openbox"};
    std::vector<std::string> env = Environment();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "openbox", &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // An empty result means success; any other text says what went wrong.
    if (spawned != 0) return "openbox could not be started (scripts/install-deps installs it)";
    manager_ = pid;
    // Running once it has announced itself on the root window.
    ::Display* display = XOpenDisplay(display_.c_str());
    if (!display) return "the display could not be opened";
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    bool running = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!running && std::chrono::steady_clock::now() < deadline) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // openbox counts as running once the root window's _NET_SUPPORTING_WM_CHECK holds exactly
        // one window; the check is tried for up to 30 s.
        running = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                     &format, &count, &after, &data) == Success &&
                  count == 1;
        if (data) XFree(data);
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    return running ? std::string() : "openbox did not start";
}

WindowGeometry XSession::FrameGeometry(const std::string& window) const {
    WindowGeometry g;
    ::Display* display = XOpenDisplay(display_.c_str());
    if (!display) return g;
    // The window is the decimal id that xdotool prints; text that is not a number gives id 0.
    const Window id = std::strtoul(window.c_str(), nullptr, 10);
    XWindowAttributes attributes;
    Window child;
    if (XGetWindowAttributes(display, id, &attributes) &&
        XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child)) {
        g.width = attributes.width;
        g.height = attributes.height;
        // _NET_FRAME_EXTENTS: left, right, top, bottom.
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, id, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            count == 4 && format == 32) {
            // Xlib returns 32-bit format items as an array of long, whatever the size of long. For
            // example, a client at (100,80) of 400x300 with extents 1,1,20,1 gives a frame at
            // (99,60) of 402x321. Without the property the result is the client area alone.
            const long* extents = reinterpret_cast<const long*>(data);
            g.x -= static_cast<int>(extents[0]);
            g.y -= static_cast<int>(extents[2]);
            g.width += static_cast<int>(extents[0] + extents[1]);
            g.height += static_cast<int>(extents[2] + extents[3]);
        }
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return g;
}

// Without --window, the coordinates are relative to the root window.
void XSession::MovePointer(int x, int y) const { Xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

Pixels::Pixels(const std::string& ppm) {
    // "P6", the width, the height and the largest value, each after white
    // space, then one byte of white space and the pixels.
    std::istringstream in(ppm);
    std::string magic;
    int largest = 0;
    // Any header that fails to parse, or any largest value other than 255 or 65535, leaves a 0x0
    // picture, for which At returns -1 everywhere.
    if (!(in >> magic >> width_ >> height_ >> largest) || magic != "P6" || (largest != 255 && largest != 65535)) {
        width_ = height_ = 0;
        return;
    }
    // Two bytes a value (the high one first) where the largest is 65535.
    bytes_ = largest == 255 ? 1 : 2;
    // tellg is just past the largest value, at the single white space byte that is skipped here.
    const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
    rgb_ = ppm.substr(std::min(start, ppm.size()));
    // Pixel data shorter than the header promises also leaves a 0x0 picture, so At never reads
    // past the end.
    if (rgb_.size() < static_cast<std::size_t>(width_) * height_ * 3 * bytes_) width_ = height_ = 0;
}

long Pixels::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    // For 8-bit pixels, the pixel at (2,1) in a picture 10 wide starts at byte (1*10+2)*3 = 36.
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3 * bytes_;
    // Each channel reads only its first byte, which for 16-bit values is the high one, so the
    // result is always 0xRRGGBB.
    auto value = [&](int channel) { return static_cast<unsigned char>(rgb_[at + channel * bytes_]); };
    return (value(0) << 16) | (value(1) << 8) | value(2);
}

// SIGKILL with no grace, openbox before the server; the ids are reset to -1, so a second call does
// nothing.
void XSession::KillServer() {
    if (manager_ > 0) {
        ::kill(manager_, SIGKILL);
        AwaitExit(manager_, 10);
        manager_ = -1;
    }
    if (server_ <= 0) return;
    ::kill(server_, SIGKILL);
    AwaitExit(server_, 10);
    server_ = -1;
}

// SIGTERM first; AwaitExit sends SIGKILL to any process still running after 10 s.
XSession::~XSession() {
    if (manager_ > 0) {
        ::kill(manager_, SIGTERM);
        AwaitExit(manager_, 10);
    }
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        AwaitExit(server_, 10);
    }
    if (!leakList_.empty()) ::unlink(leakList_.c_str());
}

std::vector<std::string> XSession::Environment() const {
    // Inherited DISPLAY, WAYLAND_DISPLAY and TARVENHOLM_ variables are dropped, so children reach
    // only this session's display. NO_AT_BRIDGE turns off the accessibility bridge, and the memory
    // GSettings backend keeps settings from being written anywhere.
    std::vector<std::string> env = EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "TARVENHOLM_"});
    env.push_back("DISPLAY=" + display_);
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("GSETTINGS_BACKEND=memory");
    // The leaks left out are not listed at the end either: what a program
    // writes to its output stays its own.
    env.push_back("LSAN_OPTIONS=suppressions=" + leakList_ + ":print_suppressions=0");
    return env;
}

// Returns xdotool's standard output, or "" when it fails.
std::string XSession::Xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Capture(argv, Environment());
}

std::vector<std::string> XSession::Windows(const std::string& namePattern) const {
    return Words(Xdotool({"search", "--onlyvisible", "--name", namePattern}));
}

// The do-while searches at least once even when seconds is 0. It returns the first matching
// visible window that is not in besides, or "" at the deadline.
std::string XSession::AwaitWindow(const std::string& namePattern, const std::vector<std::string>& besides,
                                  int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        for (const auto& w : Windows(namePattern)) {
            bool known = false;
            for (const auto& b : besides) known = known || b == w;
            if (!known) return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

WindowGeometry XSession::Geometry(const std::string& window) const {
    WindowGeometry g;
    // --shell prints KEY=value lines. Keys other than these four are ignored, and atoi turns a
    // value that is not a number into 0.
    for (const auto& line : thtest::Lines(Xdotool({"getwindowgeometry", "--shell", window}))) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

// The pointer moves to a point relative to the window before the click, all in one xdotool run.
void XSession::Click(const std::string& window, int x, int y, int button) const {
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
             std::to_string(button)});
}

// Keystrokes go to whichever window has the focus, 2 ms apart.
void XSession::Type(const std::string& text) const { Xdotool({"type", "--delay", "2", text}); }

void XSession::Key(const std::string& window, const std::vector<std::string>& keys) const {
    // One chain: where the window has gone meanwhile, the focus fails and
    // the keys go nowhere (not to the window that has the focus now).
    std::vector<std::string> args{"windowfocus", "--sync", window, "key", "--delay", "20"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdotool(args);
}

std::string XSession::Picture(const std::string& window) const {
    // The picture is taken once the window has stopped changing (a window
    // just closed over it is repainted).
    std::string last;
    // At most 100 captures, 50 ms apart. It stops when two in a row are identical; if none match,
    // the last capture is returned.
    for (int i = 0; i < 100; ++i) {
        // Bounded: a window that goes away meanwhile never answers.
        std::string now = Capture({"timeout", "10", "import", "-window", window, "ppm:-"}, Environment());
        if (now.empty()) return {};
        if (now == last) break;
        last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

bool XSession::Screenshot(const std::string& window, const std::string& path) const {
    const std::string last = Picture(window);
    if (last.empty()) return false;
    const std::string raw = path + ".ppm";
    thtest::WriteFile(raw, last);
    // convert chooses the output format from the extension of path.
    Capture({"convert", raw, path}, Environment());
    ::unlink(raw.c_str());
    return thtest::Exists(path);
}

std::string XSession::PixelColour(const std::string& picture, int x, int y) const {
    // A 1x1 crop at 8 bits per channel in raw RGB is exactly 3 bytes; bytes 255,128,0 give
    // "#FF8000". Any other size gives "", and text[8] holds "#", six digits and the terminator.
    const std::string rgb = Capture({"convert", picture, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                     "-depth", "8", "rgb:-"},
                                    Environment());
    if (rgb.size() != 3) return "";
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned char>(rgb[0]),
                  static_cast<unsigned char>(rgb[1]), static_cast<unsigned char>(rgb[2]));
    return text;
}

std::string XSession::AwaitDrawn(const std::string& window, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        std::string picture = Picture(window);
        // A window counts as drawn once any pixel differs from the top-left one. A single-coloured
        // picture, or one that does not parse (0x0, so the loops never run), keeps the wait going.
        const Pixels pixels(picture);
        const long first = pixels.At(0, 0);
        for (int y = 0; y < pixels.Height(); ++y)
            for (int x = 0; x < pixels.Width(); ++x)
                if (pixels.At(x, y) != first) return picture;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

bool XSession::AwaitGone(const std::string& window, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // A search that found nothing may have failed (a window that went away
    // while it looked): gone is a list without the window, or two lists
    // in a row with none.
    bool noneBefore = false;
    for (;;) {
        // The empty name pattern matches every visible window.
        const auto shown = Words(Xdotool({"search", "--onlyvisible", "--name", ""}));
        // A list of windows 5 and 7 while waiting for 9 returns at once. Two empty lists in a row
        // also return. An empty list followed by one that holds 9 does not return, and noneBefore
        // goes back to false.
        if (shown.empty() ? noneBefore : std::find(shown.begin(), shown.end(), window) == shown.end()) return true;
        noneBefore = shown.empty();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string XSession::Describe() const {
    std::string text;
    for (const auto& w : Words(Xdotool({"search", "--onlyvisible", "--name", ""}))) {
        const WindowGeometry g = Geometry(w);
        std::string name = Xdotool({"getwindowname", w});
        if (!name.empty() && name.back() == '\n') name.pop_back();
        // Lines look like "  window 123 \"name\" 400x300+10+20".
        text += "  window " + w + " \"" + name + "\" " + std::to_string(g.width) + "x" + std::to_string(g.height) +
                "+" + std::to_string(g.x) + "+" + std::to_string(g.y) + "\n";
    }
    return text.empty() ? "  no window shows\n" : text;
}

XSession* InProcessSession() {
    // Ended at the program's end, after the back end (which the first use of
    // the user interface set to end at exit, later than this was made).
    static XSession session;
    // Built on first use. Each call checks Ok again and returns nullptr while the session has no
    // display.
    return session.Ok() ? &session : nullptr;
}

namespace {

// The windows of a property of the root window that holds a list of them.
std::vector<std::string> RootWindowList(const XSession& session, const char* property) {
    // Reads up to 4096 window ids. Ids of 0 are skipped, so an active-window property of 0
    // (nothing active) gives an empty list. Ids are written in decimal to match xdotool's output.
    std::vector<std::string> windows;
    ::Display* display = XOpenDisplay(session.Display().c_str());
    if (!display) return windows;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        format == 32 && data) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (ids[i] != 0) windows.push_back(std::to_string(ids[i]));
    }
    if (data) XFree(data);
    XCloseDisplay(display);
    return windows;
}

}  // namespace

std::string ActiveWindow(const XSession& session) {
    const auto active = RootWindowList(session, "_NET_ACTIVE_WINDOW");
    // "" when no window is active or the property cannot be read.
    return active.empty() ? std::string() : active.front();
}

std::vector<std::string> StackingOrder(const XSession& session) {
    // EWMH lists these windows from bottom to top.
    return RootWindowList(session, "_NET_CLIENT_LIST_STACKING");
}

std::string WindowName(const XSession& session, const std::string& window) {
    std::string name = session.Xdotool({"getwindowname", window});
    // xdotool ends the name with a newline, which is removed here.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace guitest

// Read by the leak checker of the sanitizer builds at the end of this program.
extern "C" const char* __lsan_default_suppressions() { return guitest::kToolkitLeaks; }
