#include "platform/ui/ui.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/ui/messages.h"

namespace plat {
namespace {

std::mutex g_serviceMutex;
std::unique_ptr<UiBackend> g_backend;
std::unique_ptr<UiBackend> (*g_guiFactory)() = nullptr;

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

struct Button {
    const char* word;
    int id;
};

std::vector<Button> ButtonsOf(MbButtons buttons) {
    switch (buttons) {
        case MbButtons::Ok: return {{"OK", IDOK}};
        case MbButtons::OkCancel: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        case MbButtons::YesNo: return {{"Yes", IDYES}, {"No", IDNO}};
        case MbButtons::AbortRetryIgnore: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    }
    return {{"OK", IDOK}};
}

int FirstButton(MbButtons buttons) { return ButtonsOf(buttons).front().id; }

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "[A]bort  [R]etry  [I]gnore"
std::string ButtonLine(const std::vector<Button>& buttons) {
    std::string out;
    for (const auto& b : buttons) {
        if (!out.empty()) out += "  ";
        out += '[';
        out += b.word[0];
        out += ']';
        out += b.word + 1;
    }
    return out;
}

// "Answer [A]bort, [R]etry or [I]gnore: "
std::string PromptLine(const std::vector<Button>& buttons) {
    std::string out = "Answer ";
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) out += i + 1 == buttons.size() ? " or " : ", ";
        out += '[';
        out += buttons[i].word[0];
        out += ']';
        out += buttons[i].word + 1;
    }
    return out + ": ";
}

// The answer that a typed line gives: the first letter or the whole word of
// a button, in either case; 0 for anything else.
int MatchAnswer(const std::string& typed, const std::vector<Button>& buttons) {
    std::string t = Lower(Trim(typed));
    if (t.empty()) return 0;
    for (const auto& b : buttons) {
        std::string word = Lower(b.word);
        if (t == word || (t.size() == 1 && t[0] == word[0])) return b.id;
    }
    return 0;
}

constexpr std::size_t kFrameWidth = 64;

std::string TopRule(const std::string& caption) {
    std::string out = "=== " + caption + " ";
    if (out.size() < kFrameWidth) out.append(kFrameWidth - out.size(), '=');
    return out + "\n";
}

// Text with its line ends made plain and a line end at the end.
std::string BodyText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
}

std::string FramedBox(const std::string& caption, const std::string& text, MbButtons buttons) {
    return "\n" + TopRule(caption) + BodyText(text) + std::string(kFrameWidth, '-') + "\n" +
           ButtonLine(ButtonsOf(buttons)) + "\n" + std::string(kFrameWidth, '=') + "\n";
}

// The descriptions of a filter "Text (*.x)|*.x|All Files (*.*)|*.*".
std::string FilterNames(const std::string& filter) {
    std::string out;
    std::size_t start = 0;
    for (int field = 0; start <= filter.size(); ++field) {
        std::size_t bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        std::string part = filter.substr(start, bar - start);
        if (field % 2 == 0 && !part.empty()) out += (out.empty() ? "" : "; ") + part;
        start = bar + 1;
    }
    return out;
}

// A typed path as Windows text: a Linux path is converted through the drive map.
std::string TypedPath(const std::string& line) { return ConvertTypedPath(line); }

}  // namespace

// ---------------------------------------------------------------------------
// The service

UiBackend& Ui() {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    if (!g_backend) {
        const char* asked = std::getenv("TARVENHOLM_UI");
        std::string name = DefaultUiName();
        if (asked && *asked && Lower(asked) != name)
            PostNotice("TARVENHOLM_UI: unknown user interface \"" + std::string(asked) + "\"; using " + name);
        if (name == "scripted") {
            g_backend = std::make_unique<ScriptedUi>();
        } else if (name == "gui" && g_guiFactory) {
            g_backend = g_guiFactory();
        }
        if (!g_backend) g_backend = std::make_unique<ConsoleUi>();
        // However the process ends (exit() too), the back end ends first:
        // this handler runs before the destructors of the statics that the
        // back end's libraries made when they were loaded, just above.
        static const bool endsAtExit = std::atexit([] { SetUi(nullptr); }) == 0;
        (void)endsAtExit;
    }
    return *g_backend;
}

std::unique_ptr<UiBackend> SetUi(std::unique_ptr<UiBackend> backend) {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    std::swap(g_backend, backend);
    return backend;
}

std::string DefaultUiName() {
    if (const char* asked = std::getenv("TARVENHOLM_UI")) {
        std::string name = Lower(asked);
        if (name == "console" || name == "gui" || name == "scripted") return name;
    }
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") ? "gui" : "console";
}

void SetGuiFactory(std::unique_ptr<UiBackend> (*factory)()) {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    g_guiFactory = factory;
}

int WithdrawnAnswer(MbButtons buttons) {
    switch (buttons) {
        case MbButtons::OkCancel: return IDCANCEL;
        case MbButtons::YesNo: return IDNO;
        case MbButtons::AbortRetryIgnore: return IDABORT;
        case MbButtons::Ok: break;
    }
    return IDOK;
}

void AnswerBoxesFromNowOn() {
    UiBackend* backend;
    {
        std::lock_guard<std::mutex> lock(g_serviceMutex);
        backend = g_backend.get();
    }
    if (backend) backend->AnswerBoxesFromNowOn();
}

namespace {
std::atomic<DisplayLostHandler> g_displayLost{nullptr};
}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) { g_displayLost = handler; }

void DisplayLost() {
    if (DisplayLostHandler handler = g_displayLost.load()) handler();
    EndProcessNow(1);
}

void EndProcessNow(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

namespace {
std::atomic<bool> g_okBoxesWait{true};
}  // namespace

void SetOkBoxesWait(bool wait) { g_okBoxesWait = wait; }

bool OkBoxesWait() { return g_okBoxesWait.load(); }

int MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) {
    // The user may change the folders while the box is open.
    ReleaseHeldFolders();
    return Ui().MessageBox(text, buttons, caption);
}

// ---------------------------------------------------------------------------
// The scripted back end

int ScriptedUi::MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = boxHook_;
    }
    if (hook) hook(text);
    std::lock_guard<std::mutex> lock(mutex_);
    int answer = 0;
    for (const auto& [part, ruleAnswer] : rules_) {
        if (text.find(part) != std::string::npos) {
            answer = ruleAnswer;
            break;
        }
    }
    if (answer == 0 && !answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    if (answer == 0) answer = defaultAnswer_ != 0 ? defaultAnswer_ : FirstButton(buttons);
    boxes_.push_back({text, buttons, caption, answer});
    return answer;
}

void ScriptedUi::SetBoxHook(std::function<void(const std::string& text)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    boxHook_ = std::move(hook);
}

std::optional<std::string> ScriptedUi::FileDialog(const FileDialogRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileRequests_.push_back(request);
    if (paths_.empty()) return std::nullopt;
    auto path = paths_.front();
    paths_.pop_front();
    return path;
}

std::optional<std::string> ScriptedUi::ChooseFolder(const std::string&, bool) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paths_.empty()) return std::nullopt;
    auto path = paths_.front();
    paths_.pop_front();
    return path;
}

void ScriptedUi::PushAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

void ScriptedUi::AnswerWhenContains(const std::string& part, int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.emplace_back(part, answer);
}

void ScriptedUi::SetDefaultAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultAnswer_ = answer;
}

void ScriptedUi::PushPath(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(std::move(path));
}

std::vector<ShownBox> ScriptedUi::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

std::vector<FileDialogRequest> ScriptedUi::FileRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileRequests_;
}

void ScriptedUi::ClearRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
    fileRequests_.clear();
}

ScriptedUi& UseScriptedUi() {
    auto scripted = std::make_unique<ScriptedUi>();
    ScriptedUi& ref = *scripted;
    SetUi(std::move(scripted));
    return ref;
}

// ---------------------------------------------------------------------------
// The console back end
//
// One reader thread takes lines from the input. Whoever reads lines (a
// question, a file dialog, a command line of the dialog) is a reader and
// takes a turn: the reader on top of the turn stack gets the lines. Questions
// take their turn one after the other in the order they came; a question
// asked on the thread that holds the turn (from a message handler while that
// thread waits) goes on top at once, and so does a question over a waiting
// command line, which goes on afterwards. The user-interface thread delivers
// posted messages while it waits; no lock is held while anyone waits.

struct ConsoleUi::Impl {
    struct Reader {
        std::thread::id thread = std::this_thread::get_id();
        bool question = true;
        bool resumed = false;  // it is on top again after another reader
        std::string prompt;    // printed again after an OK box
    };
    enum class Got { Line, Closed, Resumed, GaveUp };

    int inFd;
    int outFd;

    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> lines;
    std::string partial;
    bool closed = false;
    std::vector<Reader*> stack;   // the turn; the back is the reader of lines
    std::deque<Reader*> waiting;  // questions waiting for the turn
    bool started = false;
    std::thread thread;
    int stopPipe[2] = {-1, -1};

    std::mutex outMutex;
    // The live block (guarded by outMutex): on a terminal the lines last
    // drawn, which stand just above the prompt line while liveOnScreen;
    // elsewhere the lines last printed.
    const bool terminal;
    std::vector<std::string> live;
    std::size_t liveRows = 0;
    bool liveOnScreen = false;

    Impl(int in, int out) : inFd(in), outFd(out), terminal(::isatty(out) == 1) {}

    ~Impl() {
        if (thread.joinable()) {
            char c = 'x';
            while (::write(stopPipe[1], &c, 1) < 0 && errno == EINTR) {
            }
            thread.join();
        }
        for (int fd : stopPipe)
            if (fd >= 0) ::close(fd);
    }

    void Notify() {
        cv.notify_all();
        WakeMessageLoop();
    }

    // Starts the reader thread; with m held.
    void StartLocked() {
        if (started) return;
        started = true;
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
            closed = true;  // no way to read safely: as if input were closed
            return;
        }
        if (!StartThread(thread, [this] { ReadInput(); })) {
            // As if input were closed: questions take their first button.
            closed = true;
            std::fprintf(stderr, "tarvenholm: the terminal's input cannot be read, it is taken as closed: %s\n",
                         NoThreadCause());
        }
    }

    void ReadInput() {
        for (;;) {
            pollfd fds[2] = {{inFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) break;
            if (fds[0].revents == 0) continue;
            char buf[4096];
            ssize_t got = (fds[0].revents & POLLNVAL) ? -1 : ::read(inFd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            {
                std::lock_guard<std::mutex> lock(m);
                if (got <= 0) {
                    if (!partial.empty()) lines.push_back(std::move(partial));
                    partial.clear();
                    closed = true;
                } else {
                    for (ssize_t i = 0; i < got; ++i) {
                        if (buf[i] == '\n') {
                            if (!partial.empty() && partial.back() == '\r') partial.pop_back();
                            lines.push_back(std::move(partial));
                            partial.clear();
                        } else {
                            partial += buf[i];
                        }
                    }
                }
            }
            Notify();
            if (got <= 0) return;
        }
        {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
        }
        Notify();
    }

    // Waits with m held (through lock) until pred() is true; the
    // user-interface thread delivers posted messages meanwhile.
    template <class Pred>
    void Wait(std::unique_lock<std::mutex>& lock, Pred pred) {
        if (!IsUiThread()) {
            cv.wait(lock, pred);
            return;
        }
        while (!pred()) {
            lock.unlock();
            RunMessageLoopUntil([&] {
                std::lock_guard<std::mutex> check(m);
                return pred();
            });
            lock.lock();
        }
    }

    bool QuestionOnStack() const {
        return std::any_of(stack.begin(), stack.end(), [](const Reader* r) { return r->question; });
    }

    void Acquire(Reader& r) {
        {
            std::unique_lock<std::mutex> lock(m);
            StartLocked();
            const bool nested = !stack.empty() && stack.back()->thread == r.thread;
            if (r.question) {
                if (!(nested && stack.back()->question)) {
                    // An earlier question of this thread that still waits for
                    // its turn lies below this one on the thread's stack: this
                    // one must go first.
                    auto mine = std::find_if(waiting.begin(), waiting.end(),
                                             [&](const Reader* w) { return w->thread == r.thread; });
                    waiting.insert(mine, &r);
                    Wait(lock, [&] { return waiting.front() == &r && !QuestionOnStack(); });
                    waiting.pop_front();
                }
            } else if (!nested) {
                Wait(lock, [&] {
                    bool othersWait = std::any_of(waiting.begin(), waiting.end(),
                                                  [&](const Reader* w) { return w->thread != r.thread; });
                    return !othersWait && !QuestionOnStack();
                });
            }
            stack.push_back(&r);
        }
        Notify();
    }

    void Release(Reader& r) {
        {
            std::lock_guard<std::mutex> lock(m);
            bool wasTop = !stack.empty() && stack.back() == &r;
            std::erase(stack, &r);
            if (wasTop && !stack.empty()) stack.back()->resumed = true;
        }
        Notify();
    }

    Got NextLine(Reader& r, std::string& line, const std::function<bool()>& giveUp = {}) {
        std::unique_lock<std::mutex> lock(m);
        bool gaveUp = false;
        Wait(lock, [&] {
            if (giveUp && giveUp()) gaveUp = true;
            return gaveUp || r.resumed || (stack.back() == &r && (!lines.empty() || closed));
        });
        if (gaveUp) return Got::GaveUp;
        if (r.resumed) {
            r.resumed = false;
            return Got::Resumed;
        }
        if (lines.empty()) return Got::Closed;
        line = std::move(lines.front());
        lines.pop_front();
        return Got::Line;
    }

    void SetPrompt(Reader& r, std::string prompt) {
        std::lock_guard<std::mutex> lock(m);
        r.prompt = std::move(prompt);
    }

    void Print(const std::string& text) {
        std::lock_guard<std::mutex> lock(outMutex);
        liveOnScreen = false;
        WriteOut(text);
    }

    // With outMutex held.
    void WriteOut(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(outFd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    std::string TopPrompt() {
        std::lock_guard<std::mutex> lock(m);
        return stack.empty() ? std::string() : stack.back()->prompt;
    }

    // The live lines: on a terminal drawn over the block drawn last (when
    // nothing was printed since), with the prompt below them; elsewhere only
    // the lines that changed, each as a line of its own.
    void ShowLive(const std::vector<std::string>& lines) {
        const std::string prompt = TopPrompt();
        std::lock_guard<std::mutex> lock(outMutex);
        if (lines.empty()) {
            live.clear();
            liveOnScreen = false;
            liveRows = 0;
            return;
        }
        std::string out;
        if (!terminal) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (i >= live.size() || live[i] != lines[i]) out += lines[i] + "\n";
            live = lines;
            WriteOut(out);
            return;
        }
        const std::size_t width = TerminalWidth();
        out = "\r\x1b[K";  // the prompt line
        if (liveOnScreen) {
            for (std::size_t i = 0; i < liveRows; ++i) out += "\x1b[A";
        } else {
            liveRows = 0;
        }
        liveRows = std::max(liveRows, lines.size());
        for (std::size_t i = 0; i < liveRows; ++i)
            out += "\r\x1b[K" + (i < lines.size() ? FitWidth(lines[i], width) : std::string()) + "\n";
        out += prompt;
        live = lines;
        liveOnScreen = true;
        WriteOut(out);
    }

    std::size_t TerminalWidth() const {
        winsize size{};
        if (::ioctl(outFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
        return 80;
    }

    // The line cut to fit the width (by characters, not bytes of UTF-8).
    static std::string FitWidth(const std::string& line, std::size_t width) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
            if (++chars == width) return line.substr(0, i);
        }
        return line;
    }

    // An OK box: printed at once; the prompt of a reader that waits for a
    // line is repeated after it.
    void PrintNotice(const std::string& box) {
        std::string prompt;
        {
            std::lock_guard<std::mutex> lock(m);
            if (!stack.empty()) prompt = stack.back()->prompt;
        }
        Print(box + prompt);
    }

    // Releases the turn however the reader ends.
    struct Turn {
        Impl& impl;
        Reader& reader;
        Turn(Impl& i, Reader& r) : impl(i), reader(r) { impl.Acquire(reader); }
        ~Turn() { impl.Release(reader); }
    };

    // Reads a path for a file dialog or the folder chooser; `ask` is printed
    // first and again when the reader is back on top.
    std::optional<std::string> ReadPath(Reader& r, const std::string& ask, const std::string& prompt) {
        SetPrompt(r, prompt);
        Print(ask + prompt);
        for (;;) {
            std::string line;
            Got got = NextLine(r, line);
            if (got == Got::Resumed) {
                Print(ask + prompt);
                continue;
            }
            if (got == Got::Closed) {
                Print("\n(no input: cancelled)\n");
                return std::nullopt;
            }
            line = Trim(line);
            if (line.empty()) return std::nullopt;
            return TypedPath(line);
        }
    }
};

ConsoleUi::ConsoleUi() : ConsoleUi(0, 1) {}

ConsoleUi::ConsoleUi(int inFd, int outFd) : impl_(std::make_unique<Impl>(inFd, outFd)) {}

ConsoleUi::~ConsoleUi() = default;

int ConsoleUi::MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) {
    const std::string box = FramedBox(caption, text, buttons);
    if (buttons == MbButtons::Ok) {
        impl_->PrintNotice(box);
        return IDOK;
    }
    const auto choices = ButtonsOf(buttons);
    const std::string prompt = PromptLine(choices);
    Impl::Reader reader;
    Impl::Turn turn(*impl_, reader);
    impl_->Print(box + prompt);
    impl_->SetPrompt(reader, prompt);
    for (;;) {
        std::string line;
        Impl::Got got = impl_->NextLine(reader, line);
        if (got == Impl::Got::Resumed) {
            impl_->Print(box + prompt);
            continue;
        }
        if (got == Impl::Got::Closed) {
            impl_->Print(std::string("\n(no input: ") + choices.front().word + ")\n");
            return choices.front().id;
        }
        if (int answer = MatchAnswer(line, choices)) return answer;
        impl_->Print("Please answer with " + ButtonLine(choices) + ".\n" + prompt);
    }
}

std::optional<std::string> ConsoleUi::FileDialog(const FileDialogRequest& request) {
    std::string title = request.title.empty() ? (request.save ? "Save As" : "Open") : request.title;
    std::string ask = "\n" + TopRule(title);
    if (std::string names = FilterNames(request.filter); !names.empty()) ask += "Files: " + names + "\n";
    if (!request.initialName.empty()) ask += "Suggested name: " + request.initialName + "\n";
    ask += "Type a path (C:\\... or a Linux path beginning with /); an empty line cancels.\n";

    Impl::Reader reader;
    Impl::Turn turn(*impl_, reader);
    for (;;) {
        auto path = impl_->ReadPath(reader, ask, request.save ? "Save as: " : "Open: ");
        if (!path) return std::nullopt;
        if (request.save && !request.defaultExtension.empty()) {
            // As the window's dialog does: a name without an extension gets the default one.
            std::size_t nameStart = path->find_last_of("\\/");
            nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
            if (path->find('.', nameStart) == std::string::npos) {
                std::string ext = request.defaultExtension;
                if (ext.front() != '.') ext.insert(ext.begin(), '.');
                *path += ext;
            }
        }
        if (!request.save && request.mustExist) {
            // As the window's Open dialog: only a file that exists.
            const FileStatus status = GetFileStatus(*path);
            if (status.exists && !status.isFolder) return path;
            impl_->Print("Please choose an existing file.\n");
            continue;
        }
        if (!(request.save && request.overwritePrompt && GetFileStatus(*path).exists)) return path;

        const auto yesNo = ButtonsOf(MbButtons::YesNo);
        const std::string question = *path + " already exists.\nDo you want to replace it? ";
        impl_->SetPrompt(reader, question);
        impl_->Print(question);
        int answer = 0;
        while (answer == 0) {
            std::string line;
            Impl::Got got = impl_->NextLine(reader, line);
            if (got == Impl::Got::Closed) {
                impl_->Print("\n(no input: cancelled)\n");
                return std::nullopt;
            }
            if (got == Impl::Got::Resumed) {
                impl_->Print(question);
                continue;
            }
            answer = MatchAnswer(line, yesNo);
            if (answer == 0) impl_->Print("Please answer with " + ButtonLine(yesNo) + ".\n" + question);
        }
        if (answer == IDYES) return path;
    }
}

std::optional<std::string> ConsoleUi::ChooseFolder(const std::string& title, bool mayCreate) {
    std::string ask = "\n" + TopRule(title.empty() ? "Choose a folder" : title) +
                      "Type a folder (C:\\... or a Linux path beginning with /); an empty line cancels.\n";
    if (mayCreate) ask += "A folder that does not exist yet may be named.\n";
    Impl::Reader reader;
    Impl::Turn turn(*impl_, reader);
    for (;;) {
        auto path = impl_->ReadPath(reader, ask, "Folder: ");
        if (!path || mayCreate || GetFileStatus(*path).isFolder) return path;
        impl_->Print("Please choose an existing folder.\n");
    }
}

void ConsoleUi::Print(const std::string& text) { impl_->PrintNotice(text); }

void ConsoleUi::ShowLive(const std::vector<std::string>& lines) { impl_->ShowLive(lines); }

std::optional<std::string> ConsoleUi::ReadCommandLine(const std::string& prompt,
                                                      const std::function<bool()>& giveUp) {
    Impl::Reader reader;
    reader.question = false;
    reader.prompt = prompt;
    Impl::Turn turn(*impl_, reader);
    impl_->Print(prompt);
    for (;;) {
        std::string line;
        Impl::Got got = impl_->NextLine(reader, line, giveUp);
        if (got == Impl::Got::Line) return line;
        if (got == Impl::Got::GaveUp) {
            impl_->Print("\n");
            return std::nullopt;
        }
        if (got == Impl::Got::Closed) return std::nullopt;
        impl_->Print(prompt);
    }
}

}  // namespace plat
