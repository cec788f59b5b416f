// A display of the tests' own: an Xvfb server on a display number that it
// picks itself, driven with real input events (xdotool), with screenshots
// (ImageMagick's import).
#pragma once

#include <string>
#include <vector>

namespace guitest {

// The leak report of the sanitizer builds leaves out the font library that
// the window toolkit uses (fontconfig keeps its caches until the process
// ends) and the toolkit's base library, GLib, which keeps its table of
// interned strings for the life of the process and leaves the table's
// first block behind when the table grows past it (by design: lookups take
// no lock); without GLib's symbols the report names no more than the
// library. Only those two libraries are named. This program reads the list
// itself; ChildEnvironment hands it to the programs it starts.
extern const char* const kToolkitLeaks;

// The environment of this process without the variables named.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes);

// A started program: its pid, with its output in a file.
struct Started {
    int pid = -1;
    std::string outputPath;
};
Started StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& outputPath);
// Waits (at most the seconds given) for a started program: its exit status,
// or -1 when it did not end in time (it is then killed).
int AwaitExit(int pid, int seconds);

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// A picture as PPM (XSession::Picture) with its pixels at hand.
class Pixels {
public:
    explicit Pixels(const std::string& ppm);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Red, green and blue of one pixel as 0xRRGGBB; -1 outside the picture.
    long At(int x, int y) const;

private:
    int width_ = 0, height_ = 0;
    int bytes_ = 1;  // of one value
    std::string rgb_;
};

class XSession {
public:
    // A server with one screen of the size given ("WIDTHxHEIGHTxDEPTH").
    explicit XSession(const std::string& screen = "1280x1024x24");
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ok() const { return !display_.empty(); }
    // Starts a window manager (openbox) on the display, as a desktop has
    // one: windows get a frame with a title bar. Empty when it runs, else
    // why not. It ends with the server.
    std::string StartWindowManager();
    // Ends the server at once, as a dropped connection or a crash does.
    void KillServer();
    // Ends the server and starts another with a screen of the size given.
    void Restart(const std::string& screen);
    // ":N"
    const std::string& Display() const { return display_; }
    // DISPLAY and the settings that keep the toolkit from looking for a
    // desktop, and the leak list for the sanitizer builds.
    std::vector<std::string> Environment() const;

    // xdotool with the arguments; its output (empty on failure).
    std::string Xdotool(const std::vector<std::string>& args) const;
    // The visible windows whose name matches the pattern, in stacking order.
    std::vector<std::string> Windows(const std::string& namePattern) const;
    // Waits (bounded) until a visible window with the name shows that is not
    // one of those given; its id, or "" when none came.
    std::string AwaitWindow(const std::string& namePattern, const std::vector<std::string>& besides = {},
                            int seconds = 30) const;
    WindowGeometry Geometry(const std::string& window) const;
    // The window with the frame that a window manager put around it, on the
    // screen (without a manager: the window itself).
    WindowGeometry FrameGeometry(const std::string& window) const;
    // Moves the pointer to a place on the screen.
    void MovePointer(int x, int y) const;
    void Click(const std::string& window, int x, int y, int button = 1) const;
    void Type(const std::string& text) const;
    // Gives a window the focus and types the keys there; none where the
    // window has gone.
    void Key(const std::string& window, const std::vector<std::string>& keys) const;
    // The pixels of a window once it has stopped changing, as PPM ("" when
    // none could be taken).
    std::string Picture(const std::string& window) const;
    // A picture of a window as PNG; false when none could be taken.
    bool Screenshot(const std::string& window, const std::string& path) const;
    // The colour of one pixel of a picture as "#RRGGBB" ("" when unreadable).
    std::string PixelColour(const std::string& picture, int x, int y) const;
    // Waits (bounded) until a window shows and has been drawn (its picture
    // holds more than one colour: a window mapped and not yet painted is
    // one colour) and has stopped changing; its picture as PPM, or "" when
    // it never was.
    std::string AwaitDrawn(const std::string& window, int seconds = 30) const;
    // Waits (bounded) until a window has gone from the screen; false when
    // it stayed.
    bool AwaitGone(const std::string& window, int seconds = 30) const;
    // The windows that show, one a line (id, name, place and size), for
    // the message of a step that did not come about.
    std::string Describe() const;

private:
    void Begin(const std::string& screen);

    int server_ = -1;
    int manager_ = -1;
    std::string display_;
    std::string leakList_;
};

// The display of the tests that start the window back end inside this
// program: one for the whole program, as the toolkit keeps its connection to
// the first display that it opened. Null when Xvfb could not be started.
XSession* InProcessSession();

// What the window manager of a session says of its windows (ids as xdotool
// gives them): the active window ("" for none), and the windows it manages
// from the bottom of the stack to its top.
std::string ActiveWindow(const XSession& session);
std::vector<std::string> StackingOrder(const XSession& session);
// The name (title) of a window; "" when it has none or has gone.
std::string WindowName(const XSession& session, const std::string& window);

}  // namespace guitest
