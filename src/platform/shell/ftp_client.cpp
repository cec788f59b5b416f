// The command-line FTP client (see ftp_client.h). The protocol itself goes
// through libcurl: one handle per session keeps the connection; every path
// sent to the server is absolute (the login folder comes from the server's
// PWD), so no command depends on where an earlier one left the server.
#include "platform/shell/ftp_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/path_walk.h"
#include "platform/shell/shell_internal.h"

namespace plat {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kResponseTimeoutSeconds = 60;
constexpr long kStalledSeconds = 60;  // a transfer that moves nothing this long ends
constexpr int kMaxListingDepth = 100;

constexpr const char* kNotConnected = "Not connected.";
constexpr const char* kTransferComplete = "226 Transfer complete.";
constexpr const char* kOpening = "150 Opening data connection.";
constexpr const char* kRemoteMissing = "550 File not found.";
constexpr const char* kLocalMissing = "ftp: No such file or directory";
constexpr const char* kAborted = "426 Connection closed; transfer aborted.";
constexpr const char* kUnreadableListing = "451 Listing cannot be read.";
constexpr const char* kInvalidArgument = "501 Invalid argument.";
constexpr const char* kNotRun = "ftp: Not run: an earlier cd or lcd failed.";
constexpr const char* kChangedWhileSent = "ftp: Not sent: the local file changed while it was read.";
constexpr const char* kListingTooLong = "451 Listing too long.";
constexpr const char* kCannotCreate = "553 Could not create file.";

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool AllDigitsText(const char* text) {
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

std::mutex g_stopMutex;
std::function<bool()> g_stopCheck;
std::atomic<std::int64_t> g_listingLimit{0};
std::atomic<std::int64_t> g_stalledMs{0};
std::atomic<std::int64_t> g_listingMs{0};
std::mutex g_putReadHookMutex;
std::function<void(std::int64_t)> g_putReadHook;

void PutPieceRead(std::int64_t bytes) {
    std::function<void(std::int64_t)> hook;
    {
        std::lock_guard<std::mutex> lock(g_putReadHookMutex);
        hook = g_putReadHook;
    }
    if (hook) hook(bytes);
}

// The get or put that runs now (RunningFtpTransfer).
std::mutex g_runningMutex;
std::string g_runningName;
std::int64_t g_runningBytes = -1;

void SetRunning(const std::string& name, std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(g_runningMutex);
    g_runningName = name;
    g_runningBytes = bytes;
}

std::int64_t StalledMs() {
    const std::int64_t ms = g_stalledMs.load();
    return ms > 0 ? ms : kFtpStalledMs;
}

// The watch on a transfer's progress is about the network, not about the
// system's own waits: it reads the real steady clock.
std::int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t ListingMs() {
    const std::int64_t ms = g_listingMs.load();
    return ms > 0 ? ms : kFtpListingMs;
}

std::int64_t ListingLimit() {
    const std::int64_t limit = g_listingLimit.load();
    if (limit > 0) return limit;
    static const std::int64_t fromEnvironment = [] {
        const char* text = std::getenv("TARVENHOLM_FTP_LISTING_LIMIT");
        if (!text || !*text || !AllDigitsText(text)) return kFtpListingLimit;
        const long long value = std::strtoll(text, nullptr, 10);
        return value > 0 && value < kFtpListingLimit ? static_cast<std::int64_t>(value) : kFtpListingLimit;
    }();
    return fromEnvironment;
}

// What this process knows of a site it has talked to.
enum class TimeForm { Unknown, Mfmt, SiteUtimeShort, SiteUtimeLong, MdtmSet, None };
// A zone offset not (yet) known.
constexpr std::int64_t kZoneUnknown = INT64_MIN;
struct SiteFacts {
    // The names of the reserved temporary form seen in its listings (by
    // remote path; the next put into that folder removes them).
    std::set<std::string> leftovers;
    // How it keeps the time of a file sent to it.
    TimeForm timeForm = TimeForm::Unknown;
    // The zone of its LIST times, as seconds east of UTC (vsftpd lists in
    // UTC by default, with use_localtime in its zone's offset of the day it
    // started); kZoneUnknown: not found, the times are taken as they stand.
    std::int64_t listedZone = kZoneUnknown;
    bool listedZoneTried = false;
    // The zone of the times its MDTM reads and sets (UTC by the standard;
    // vsftpd with use_localtime uses its zone's offset), as seconds east of
    // UTC; kZoneUnknown until it is found or taken as UTC.
    std::int64_t mdtmZone = kZoneUnknown;
};
std::mutex g_siteMutex;
// By "host:port".
std::map<std::string, SiteFacts> g_sites;

// Whether the scripts that this thread runs write into the site (it is the
// run's COPY): only there may the client put a file of its own to see the
// time the site gives it.
thread_local bool t_siteWritable = false;

// The real time of day: what a site's clock is compared with.
std::int64_t RealSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool StopAsked() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> lock(g_stopMutex);
        check = g_stopCheck;
    }
    return check && check();
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c); });
}
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Calls f with every line of a text, without its LF and a CR before it.
template <class F>
void ForEachLine(std::string_view text, F f) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view line = text.substr(i, j - i);
        i = j + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
    }
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The argument of a command: a text in double quotes (up to the last quote
// of the line), or the rest of the line.
std::string Argument(std::string_view rest) {
    rest = Trim(rest);
    if (!rest.empty() && rest.front() == '"') {
        const std::size_t close = rest.rfind('"');
        if (close > 0) return std::string(rest.substr(1, close - 1));
        return std::string(rest.substr(1));
    }
    return std::string(rest);
}

// A name as it goes into a notice: control bytes as \xHH.
std::string Shown(std::string_view text) { return shell::ControlBytesShown(text); }

std::string JoinRemote(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The replies that libcurl saw around a command sent on its own hold the
// login's and its own steps' too: the first line that begins with the given
// code, or empty.
std::string ReplyLine(const std::string& replies, std::string_view code) {
    std::string found;
    ForEachLine(replies, [&](std::string_view line) {
        if (found.empty() && line.substr(0, code.size()) == code) found = std::string(line);
    });
    return found;
}

// The last of those replies that refused something (4xx or 5xx), or empty:
// of a reply of several lines ("451-Error during write to file: ...", then
// "451 0.010 seconds ..."), its first line, which carries the cause.
std::string LastRefusal(const std::string& replies) {
    std::string refusal, first;
    ForEachLine(replies, [&](std::string_view line) {
        const bool coded = line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
        if (coded && line[3] == '-' && first.empty()) first = std::string(line);
        if (!coded || line[3] != ' ') return;
        const std::string whole = first.empty() || first.compare(0, 3, line.substr(0, 3)) != 0 ? std::string(line)
                                                                                                : first;
        first.clear();
        if (line[0] == '4' || line[0] == '5') refusal = whole;
    });
    return refusal;
}

bool AnyRefusal(const std::string& replies) { return !LastRefusal(replies).empty(); }

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80) != 0; }

// A text that may name the login, with the login's secrets masked where
// they stand as secrets: the user information of a URL ("ftp://u:p@host"),
// the word after USER and PASS, and the name or the password standing as a
// word of its own. Every other word stays as it is, whatever letters the
// secrets share with it.
std::string WithoutSecrets(std::string text, const std::string& user, const std::string& password) {
    constexpr const char* kMask = "***";
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
        const std::size_t from = at + 3;
        const std::size_t end = text.find_first_of("/ \t\r\n", from);
        const std::size_t sign = text.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
        if (sign != std::string::npos && sign >= from) text.replace(from, sign - from, kMask);
    }
    for (const char* verb : {"USER ", "PASS "}) {
        for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
            if (shell::Lower(text.substr(at, 5)) != shell::Lower(verb) || (at > 0 && IsWordByte(text[at - 1])))
                continue;
            const std::size_t from = at + 5;
            std::size_t end = from;
            while (end < text.size() && !IsBlank(text[end]) && text[end] != '\r' && text[end] != '\n') ++end;
            if (end > from) text.replace(from, end - from, kMask);
            at = from;
        }
    }
    for (const std::string* secret : {&password, &user}) {
        if (secret->empty()) continue;
        for (std::size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 1)) {
            const std::size_t end = at + secret->size();
            const bool alone = (at == 0 || !IsWordByte(text[at - 1])) && (end >= text.size() || !IsWordByte(text[end]));
            if (!alone) continue;
            text.replace(at, secret->size(), kMask);
            at += 2;
        }
    }
    return text;
}

// What the server answered to the last step that failed, or the error of
// the connection (LastFtpClientFailure).
std::mutex g_failureMutex;
std::string g_lastFailure;

std::string RemoteFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// "YYYYMMDDHHMMSS" of a time in UTC; empty when it cannot be shown.
std::string UtcDigits(std::int64_t seconds) {
    std::tm utc{};
    if (!GmTime(seconds, utc)) return std::string();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
}

// A remote path given to cd, dir or mkdir, made absolute against the
// current folder: "." steps dropped, ".." steps resolved, never above "/".
std::string ResolveRemote(const std::string& current, std::string_view given) {
    std::vector<std::string> parts;
    auto add = [&parts](std::string_view path) {
        std::size_t i = 0;
        while (i <= path.size()) {
            std::size_t j = path.find('/', i);
            if (j == std::string_view::npos) j = path.size();
            std::string_view part = path.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.emplace_back(part);
            }
            i = j + 1;
        }
    };
    if (given.empty() || given.front() != '/') add(current);
    add(given);
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(static_cast<char>(c)) || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Seconds since 1970 of a UTC calendar time.
std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The date part of a listing entry: "Mon dd HH:MM" or "Mon dd  YYYY".
struct Stamp {
    int month = 1;  // 1..12
    int day = 1;
    bool timeForm = false;
    bool exact = false;  // hour and minute known in the year form too
    // Still as the LIST line shows it, in the site's listing zone; every
    // other stamp is a local time already, and is never converted again.
    bool listed = false;
    int hour = 0, minute = 0;
    int year = 1970;
};

// A time from the server's facts, in local time, in the form that reads
// back to the right year: the time form only for the months from this
// month of last year (exclusive) up to this month.
Stamp StampOf(std::int64_t seconds) {
    Stamp s;
    std::tm tm{};
    if (!LocalTime(seconds, tm)) return s;
    s.month = tm.tm_mon + 1;
    s.day = tm.tm_mday;
    s.year = tm.tm_year + 1900;
    s.hour = tm.tm_hour;
    s.minute = tm.tm_min;
    s.exact = true;
    std::tm now{};
    if (LocalTime(Time64(), now)) {
        const int nowYear = now.tm_year + 1900, nowMonth = now.tm_mon + 1;
        s.timeForm = (s.year == nowYear && s.month <= nowMonth) || (s.year == nowYear - 1 && s.month > nowMonth);
    }
    return s;
}

struct Entry {
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    Stamp stamp;
};

std::string EntryLine(const Entry& e) {
    char date[32];
    if (e.stamp.timeForm)
        std::snprintf(date, sizeof date, "%s %2d %02d:%02d", kMonths[e.stamp.month - 1], e.stamp.day, e.stamp.hour,
                      e.stamp.minute);
    else if (e.stamp.exact)
        std::snprintf(date, sizeof date, "%s %2d %04d %02d:%02d", kMonths[e.stamp.month - 1], e.stamp.day,
                      e.stamp.year, e.stamp.hour, e.stamp.minute);
    else
        std::snprintf(date, sizeof date, "%s %2d  %04d", kMonths[e.stamp.month - 1], e.stamp.day, e.stamp.year);
    char head[96];
    std::snprintf(head, sizeof head, "%s   1 ftp      ftp      %12lld %s ", e.folder ? "drwxr-xr-x" : "-rw-r--r--",
                  static_cast<long long>(e.folder ? 0 : e.size), date);
    return head + e.name + "\r\n";
}

int MonthNumber(std::string_view text) {
    for (int m = 0; m < 12; ++m)
        if (text == kMonths[m]) return m + 1;
    return 0;
}

// What a listing gives the client: the entries it can show, and whether
// every line could be read.
struct Listing {
    std::vector<Entry> entries;
    bool readable = true;
};

enum class Outcome { Ok, NotFound, Failed, Stopped, Unsupported, LocalError, Stalled, TooLong };

// libcurl hands a listing over with its line ends turned into LF, a lone CR
// included: a name that holds a line break arrives as an entry cut short
// and a piece after it. A piece of one word right after an entry is taken
// back to that entry, which is then left out like any name that Windows
// text cannot carry; any other line that is no entry makes the listing
// unreadable.
struct BrokenNames {
    bool afterEntry = false;  // the line before was an entry
    bool lastKept = false;    // and that entry is the last one kept
    bool noticed = false;     // and its notice has been posted
    std::string lastPath;     // the entry's remote path
};

// One connection to a site: libcurl's handles (the multi handle keeps the
// connection between the transfers), and what is watched of its control
// connection. It lives on beyond the session that made it, handed to the
// next session of the same site and login.
struct Link {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    // The control connection, and what the site had sent on it that
    // libcurl did not read when it was closed (the reply of a put that the
    // site ended early, "451 ...", where the end of the data connection
    // stopped libcurl first).
    curl_socket_t control = CURL_SOCKET_BAD;
    std::string parting;
    bool putRunning = false;  // a put's data is being sent
    std::string entry;        // the login folder
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        if (curl) curl_easy_cleanup(curl);
        if (multi) curl_multi_cleanup(multi);
    }
};

// The connections of the run, idle between two steps, by site and login.
struct ParkedLink {
    std::string key;
    std::unique_ptr<Link> link;
};
// At most this many idle connections to one site and login (the progress
// monitor's listing jobs run beside a transfer).
constexpr std::size_t kParkedPerLogin = 2;
std::vector<ParkedLink> g_parked;  // guarded by g_siteMutex

std::unique_ptr<Link> TakeParked(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_siteMutex);
    for (auto it = g_parked.begin(); it != g_parked.end(); ++it) {
        if (it->key != key) continue;
        std::unique_ptr<Link> link = std::move(it->link);
        g_parked.erase(it);
        return link;
    }
    return nullptr;
}

void Park(const std::string& key, std::unique_ptr<Link> link) {
    std::unique_ptr<Link> surplus;
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        const auto same = std::count_if(g_parked.begin(), g_parked.end(),
                                        [&key](const ParkedLink& p) { return p.key == key; });
        if (static_cast<std::size_t>(same) >= kParkedPerLogin) {
            surplus = std::move(link);
        } else {
            g_parked.push_back({key, std::move(link)});
        }
    }
    // Closed outside the lock: its QUIT waits for the site.
}

// Closes every idle connection; at the start of a run and at the end of
// the program.
void CloseParked() {
    std::vector<ParkedLink> closing;
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        closing.swap(g_parked);
    }
}

struct ParkedAtExit {
    ~ParkedAtExit() { CloseParked(); }
} g_parkedAtExit;

class Session {
public:
    explicit Session(const FtpClientOut& out) : out_(out) {
        GlobalInit();
        const std::string current = CurrentFolder();
        if (auto resolved = shell::ResolvePath(current.empty() ? "." : current)) {
            localWindows_ = resolved->text;
            localLinux_ = resolved->linux;
        } else {
            char buf[4096];
            localLinux_ = getcwd(buf, sizeof buf) ? buf : ".";
        }
    }
    ~Session() {
        Release();
        if (localFd_ >= 0) ::close(localFd_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Run(std::string_view script);

private:
    struct Line {
        std::string text;  // without its line end
        std::string verb;  // lower case
        std::string rest;  // after the verb and its blanks
    };

    // Keeps what the server answered to a step that failed (or why the
    // connection failed), without the login's name or password.
    void NoteFailure(CURLcode rc, const std::string& answer = std::string()) {
        std::string text = answer.empty() ? LastRefusal(heard_) : answer;
        if (text.empty()) text = errorBuffer_;
        if (text.empty() && rc != CURLE_OK) text = curl_easy_strerror(rc);
        if (text.empty()) return;
        text = WithoutSecrets(text, user_, password_);
        if (text.size() > 200) text.resize(200);
        std::lock_guard<std::mutex> lock(g_failureMutex);
        g_lastFailure = Shown(text);
    }

    void Say(std::string_view text) {
        // A step that failed hands no connection on: the next starts anew.
        for (const char* failure :
             {kNotConnected, kRemoteMissing, kLocalMissing, kAborted, kUnreadableListing, kInvalidArgument, kNotRun,
              kListingTooLong, kCannotCreate, kChangedWhileSent, "550 No such file or directory.", "Login failed."})
            if (text == failure) failed_ = true;
        std::string line(text);
        line += "\r\n";
        out_(line);
    }
    void Echo(const std::string& text) { Say("ftp> " + text); }

    static std::vector<Line> Parse(std::string_view script);

    // Commands; false when a stop ended the session.
    bool Open(const Line& line, const Line* next);
    void User();
    bool Cd(const std::string& arg);
    void Lcd(const std::string& arg);
    bool Dir(const Line& line);
    bool Get(const std::string& arg);
    bool Put(const std::string& arg);
    bool Mkdir(const std::string& arg);
    void Close();

    // libcurl
    CURL* Handle();
    CURLM* Multi();
    void Drop();
    // At the end of the session: a connection that served every step well
    // is handed on to the next session of the same site and login.
    void Release();
    void Prepare(const std::string& url);
    CURLcode Perform(long* reply);
    Outcome Quote(const std::string& command, long& reply, std::string* replies = nullptr);
    // Commands sent in one go, each to succeed (the first failure ends them).
    Outcome QuoteAll(const std::vector<std::string>& commands, long& reply, std::string* replies = nullptr);
    // A listing command whose answer comes over the data connection; sent
    // in the folder enter where one is given (a refused CWD: NotFound).
    Outcome Fetch(const std::string& command, std::string& data, long& reply,
                  const std::string& enter = std::string());
    // A listing that the site could not make (a failed listing): noticed,
    // and kept as the failure of the step.
    Outcome Unreadable(const std::string& folder, const std::string& why);
    static size_t CollectListing(char* data, size_t size, size_t count, void* target);
    static size_t Hear(char* data, size_t size, size_t count, void* target) {
        Session& s = *static_cast<Session*>(target);
        const size_t n = size * count;
        if (s.heard_.size() < 65536) s.heard_.append(data, std::min<size_t>(n, 65536 - s.heard_.size()));
        return n;
    }
    static int Progress(void* target, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);
    // Watches a transfer or listing for the least progress from now on.
    void WatchProgress(const std::string& what);
    // A listing command that has run out of its time: marked stalled.
    bool ListingOverdue(std::int64_t now) {
        if (listingSince_ == 0 || now - listingSince_ < ListingMs()) return false;
        stalled_ = true;
        listingSlow_ = true;
        return true;
    }
    // What the client says of a transfer or listing that it ended.
    std::string StallText() const {
        if (listingSlow_)
            return "nothing in time - the listing took longer than " + std::to_string(ListingMs() / 1000) +
                   " seconds";
        return "nothing more - the transfer stalled (less than " + std::to_string(kFtpMinimumProgressBytes) +
               " bytes in " + std::to_string(StalledMs() / 1000) + " seconds)";
    }
    // The local folder of lcd (or the current one): its open handle, -1
    // when it cannot be reached.
    int LocalFolder();
    // Sets the time of a file sent to the site by the forms the site has.
    Outcome KeepTime(const std::string& path, std::int64_t mtime);
    // Removes the reserved temporary names seen in a remote folder.
    void RemoveLeftovers(const std::string& folder);
    std::string SiteKey() const { return urlHost_ + ":" + std::to_string(port_); }
    // The exact time of a remote file (MDTM); false when the server gives none.
    bool ExactTime(const std::string& path, Stamp& stamp);
    // The zone of the site's MDTM times (seconds east of UTC): found from
    // the time the site gives a file put into folder where this run writes
    // into the site, else taken as UTC (noticed once where the listing
    // cannot vouch for it).
    std::int64_t MdtmZone(const std::string& folder);
    // Learns the zone from the time the site gave the file at path, which
    // arrived between the real times before and after; false when that
    // time is no whole zone offset away.
    bool LearnMdtmZone(const std::string& path, std::int64_t before, std::int64_t after);
    void StoreMdtmZone(std::int64_t zone);
    bool MdtmZoneKnown() const {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        return g_sites[SiteKey()].mdtmZone != kZoneUnknown;
    }
    // What a "YYYYMMDDHHMMSS" of the site's MDTM is in UTC.
    std::int64_t MdtmSeconds(const std::string& digits, const std::string& folder);
    // Its "YYYYMMDDHHMMSS" in UTC, as MDTM answers it.
    bool ExactDigits(const std::string& path, std::string& digits);
    Outcome ListFolder(const std::string& path, Listing& listing);
    Outcome ListNamed(const std::string& path, Listing& listing);
    Outcome ListTree(const std::string& path, const std::string& relative, int depth, std::string& text);
    static Outcome OutcomeOf(CURLcode rc, long reply);
    bool SayFailure(Outcome outcome);  // false for a stop
    // A command that needs the login and an argument it may send; false,
    // after the client's answer, when it cannot run.
    bool CanRun(bool argumentOk);
    // A transfer, listing or mkdir after a failed cd or lcd: false, after
    // the client's answer, when it must not run.
    bool FoldersGood();

    std::string RootUrl() const { return "ftp://" + urlHost_ + ":" + std::to_string(port_) + "/"; }
    std::string FileUrl(const std::string& path) const;
    std::string Where(const std::string& path) const { return "ftp://" + shownSite_ + path; }

    void ReadMlsd(const std::string& folder, const std::string& data, Listing& listing);
    // A line that is no entry: true when it is the rest of a broken name.
    bool RestOfBrokenName(const std::string& line, BrokenNames& broken, Listing& listing);
    void EntryRead(const std::string& folder, const std::string& name, bool kept, BrokenNames& broken);
    void ReadList(const std::string& folder, const std::string& data, Listing& listing);
    // LIST times of a site whose listings are in another zone than the
    // local one, turned into local times.
    void ListedZone(const std::string& folder, Listing& listing);
    bool Keep(const std::string& folder, const std::string& name, char type);

    const FtpClientOut& out_;
    std::unique_ptr<Link> link_;
    // The site and login of the connection, and whether a step of this
    // session failed (its connection is then not handed on).
    std::string linkKey_;
    bool failed_ = false;
    std::string shownHost_, urlHost_;
    std::string shownSite_;  // the host, and its port where one was given
    long port_ = 21;
    std::string user_, password_;
    enum class Login { None, Done, Denied, Unreachable } login_ = Login::None;
    bool connected_ = false;  // logged in
    bool opened_ = false;     // an open was tried
    bool binary_ = false;
    bool mlsd_ = true;        // the server answers MLSD and MLST
    bool listAll_ = true;     // the server takes "LIST -a"
    bool mdtm_ = true;        // the server answers MDTM
    std::string remote_ = "/";
    std::string localWindows_, localLinux_;
    int localFd_ = -1;
    bool folderFailed_ = false;  // a cd or lcd of this script failed
    bool stopped_ = false;
    // The watch on a transfer's progress.
    bool watching_ = false;
    bool stalled_ = false;
    bool listingSlow_ = false;  // the listing command ran out of its time
    bool unreadable_ = false;   // the last listing command said it failed
    std::string watched_;
    std::int64_t watchSince_ = 0, watchBytes_ = 0;
    std::string running_;  // the file of the get or put that runs
    // The server's replies of the exchange that runs, and libcurl's text
    // of its error.
    std::string heard_;
    // The control connection of the session, and what the site had sent on
    // it that libcurl did not read when it was closed (the reply of a put
    // that the site ended early, "451 ...", where the end of the data
    // connection stopped libcurl first).
    static int CloseSocket(void* target, curl_socket_t socket);
    // Reads the replies that stand unread on the control connection, and
    // ends the connection (libcurl would take them for the next ones).
    void TakeUnreadReplies();
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    // The bytes of the listing command that runs, and when it began (0:
    // no listing runs).
    std::int64_t listed_ = 0;
    std::int64_t listingSince_ = 0;
    bool tooLong_ = false;
};

std::vector<Session::Line> Session::Parse(std::string_view script) {
    std::vector<Line> lines;
    ForEachLine(script, [&lines](std::string_view body) {
        while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
        if (Trim(body).empty()) return;
        Line line;
        line.text = std::string(body);
        std::size_t end = 0;
        while (end < body.size() && !IsBlank(body[end])) ++end;
        line.verb = shell::Lower(body.substr(0, end));
        std::string_view rest = body.substr(end);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        line.rest = std::string(rest);
        lines.push_back(std::move(line));
    });
    return lines;
}

int Session::Run(std::string_view script) {
    const std::vector<Line> lines = Parse(script);
    for (std::size_t k = 0; k < lines.size() && !stopped_; ++k) {
        if (StopAsked()) {
            stopped_ = true;
            break;
        }
        const Line& line = lines[k];
        const std::string& verb = line.verb;
        if (verb == "user") {
            User();
            continue;
        }
        // The user command's line holds the password: nothing of it is ever
        // written. Every other command is echoed as read.
        Echo(std::string(Trim(line.text)));
        const std::string arg = Argument(line.rest);
        bool goOn = true;
        if (verb == "open") {
            goOn = Open(line, k + 1 < lines.size() ? &lines[k + 1] : nullptr);
        } else if (verb == "binary" || verb == "bin") {
            if (connected_) {
                binary_ = true;
                Say("200 Type set to I.");
            } else {
                Say(kNotConnected);
            }
        } else if (verb == "cd") {
            goOn = Cd(arg);
        } else if (verb == "lcd") {
            Lcd(arg);
        } else if (verb == "dir") {
            goOn = Dir(line);
        } else if (verb == "get") {
            goOn = Get(arg);
        } else if (verb == "put") {
            goOn = Put(arg);
        } else if (verb == "mkdir") {
            goOn = Mkdir(arg);
        } else if (verb == "close") {
            Close();
        } else if (verb == "bye" || verb == "quit") {
            if (connected_) Say("221 Goodbye.");
            Release();
            return 0;
        } else {
            Say("Invalid command.");
        }
        if (!goOn) stopped_ = true;
    }
    Release();
    return stopped_ ? 1 : 0;
}

// ---------------------------------------------------------------------------
// libcurl

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }
size_t NothingToRead(char*, size_t, size_t, void*) { return 0; }


struct ListingSink {
    Session* session;
    std::string* data;
};

int Session::Progress(void* target, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    if (StopAsked()) return 1;
    Session& s = *static_cast<Session*>(target);
    if (!s.watching_) return 0;
    const std::int64_t now = RealMs();
    const std::int64_t moved = static_cast<std::int64_t>(downloaded) + static_cast<std::int64_t>(uploaded);
    if (!s.running_.empty()) SetRunning(s.running_, moved);
    if (moved - s.watchBytes_ >= kFtpMinimumProgressBytes) {
        s.watchBytes_ = moved;
        s.watchSince_ = now;
    } else if (now - s.watchSince_ >= StalledMs()) {
        s.stalled_ = true;
        return 1;
    }
    if (s.ListingOverdue(now)) return 1;
    return 0;
}

void Session::WatchProgress(const std::string& what) {
    watching_ = true;
    stalled_ = false;
    listingSlow_ = false;
    watched_ = what;
    watchSince_ = RealMs();
    watchBytes_ = 0;
}

size_t Session::CollectListing(char* data, size_t size, size_t count, void* target) {
    ListingSink& sink = *static_cast<ListingSink*>(target);
    const size_t n = size * count;
    sink.session->listed_ += static_cast<std::int64_t>(n);
    if (sink.session->listed_ > ListingLimit()) {
        sink.session->tooLong_ = true;
        return 0;
    }
    sink.data->append(data, n);
    return n;
}

CURL* Session::Handle() {
    if (!link_) link_ = std::make_unique<Link>();
    if (!link_->curl) link_->curl = curl_easy_init();
    return link_->curl;
}

CURLM* Session::Multi() {
    if (!link_) link_ = std::make_unique<Link>();
    if (!link_->multi) link_->multi = curl_multi_init();
    return link_->multi;
}

void Session::Drop() {
    link_.reset();
    connected_ = false;
}

void Session::Release() {
    if (link_ && connected_ && !failed_ && !stopped_ && !linkKey_.empty() && link_->curl && link_->multi) {
        // Nothing of this session stays set on the handle.
        curl_easy_reset(link_->curl);
        link_->parting.clear();
        link_->putRunning = false;
        Park(linkKey_, std::move(link_));
    }
    Drop();
}

std::string Session::FileUrl(const std::string& path) const {
    std::string url = RootUrl() + "%2F";
    std::size_t i = 1;
    bool first = true;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (!first) url += '/';
        url += PercentEncoded(std::string_view(path).substr(i, j - i));
        first = false;
        i = j + 1;
    }
    return url;
}

void Session::Prepare(const std::string& url) {
    CURL* c = Handle();
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Session::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    watching_ = false;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    heard_.clear();
    errorBuffer_[0] = '\0';
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Session::Hear);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, binary_ ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Session::CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, link_.get());
}

// Whatever stands unread on a socket, waiting at most waitMs for the first
// of it.
std::string Unread(curl_socket_t socket, int waitMs) {
    std::string text;
    pollfd p{socket, POLLIN, 0};
    while (text.size() < 65536 && ::poll(&p, 1, text.empty() ? waitMs : 0) > 0 && (p.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// libcurl keeps this callback and its link with the connection for the
// connection's life: the link, not the session, is what it is given.
int Session::CloseSocket(void* target, curl_socket_t socket) {
    Link& link = *static_cast<Link*>(target);
    if (socket == link.control) {
        // A put that the site ended sends its reply as the data connection
        // ends: a moment may pass before it is here.
        link.parting += Unread(socket, link.putRunning ? 1000 : 0);
        link.control = CURL_SOCKET_BAD;
    }
    return ::close(socket);
}

void Session::TakeUnreadReplies() {
    if (link_ && link_->control != CURL_SOCKET_BAD) {
        // The site sends its reply as it ends the data connection: a moment
        // may pass before it is here.
        link_->parting += Unread(link_->control, 1000);
        const std::string parting = link_->parting;
        Drop();
        link_ = std::make_unique<Link>();
        link_->parting = parting;
    }
}

// One transfer, driven in steps of at most 10 ms: libcurl's own loop can
// sit for up to a second after a name resolution that is already done
// (every data connection resolves the host anew).
CURLcode Session::Perform(long* reply) {
    CURLM* multi = Multi();
    CURLcode rc = CURLE_FAILED_INIT;
    if (multi && curl_multi_add_handle(multi, Handle()) == CURLM_OK) {
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running > 0 && curl_multi_poll(multi, nullptr, 0, 10, nullptr) != CURLM_OK) break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == Handle()) rc = message->data.result;
        // The connection is the handle's only until it leaves the multi.
        if (rc == CURLE_OK) {
            curl_socket_t socket = CURL_SOCKET_BAD;
            if (curl_easy_getinfo(Handle(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
                link_->control = socket;
        }
        curl_multi_remove_handle(multi, Handle());
    }
    long code = 0;
    curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &code);
    if (reply) *reply = code;
    if (rc == CURLE_ABORTED_BY_CALLBACK && stalled_ && listingSlow_) {
        PostNotice("FTP *ERROR*: THE LISTING OF " + Shown(watched_) + " TOOK LONGER THAN " +
                   std::to_string(ListingMs() / 1000) + " SECONDS - IT WAS ENDED.");
    } else if (rc == CURLE_ABORTED_BY_CALLBACK && stalled_) {
        PostNotice("FTP *ERROR*: THE TRANSFER OF " + Shown(watched_) + " MOVED LESS THAN " +
                   std::to_string(kFtpMinimumProgressBytes) + " BYTES IN " + std::to_string(StalledMs() / 1000) +
                   " SECONDS - IT WAS ENDED.");
    }
    watching_ = false;
    return rc;
}

Outcome Session::OutcomeOf(CURLcode rc, long reply) {
    if (rc == CURLE_OK) return Outcome::Ok;
    if (rc == CURLE_ABORTED_BY_CALLBACK && !StopAsked()) return Outcome::Stalled;
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Outcome::Stopped;
    if (reply == 500 || reply == 502 || reply == 504) return Outcome::Unsupported;
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_REMOTE_ACCESS_DENIED ||
        (rc == CURLE_FTP_COULDNT_RETR_FILE && reply >= 500))
        return Outcome::NotFound;
    return Outcome::Failed;
}

bool Session::SayFailure(Outcome outcome) {
    // A transfer that the client ended has no answer of the site's.
    if (outcome == Outcome::Stalled)
        NoteFailure(CURLE_OK, StallText());
    else if (outcome != Outcome::Stopped && outcome != Outcome::LocalError)
        NoteFailure(CURLE_OK);
    switch (outcome) {
        case Outcome::NotFound: Say(kRemoteMissing); return true;
        case Outcome::LocalError: Say(kLocalMissing); return true;
        case Outcome::Stopped: Say(kAborted); return false;
        case Outcome::TooLong: Say(kListingTooLong); return true;
        case Outcome::Stalled:
        case Outcome::Unsupported:
        case Outcome::Failed:
        case Outcome::Ok: break;
    }
    Say(kAborted);
    return true;
}

bool Session::FoldersGood() {
    if (!folderFailed_) return true;
    Say(kNotRun);
    return false;
}

bool Session::CanRun(bool argumentOk) {
    if (!connected_) {
        Say(kNotConnected);
        return false;
    }
    if (!argumentOk) {
        Say(kInvalidArgument);
        return false;
    }
    return true;
}

// A command sent on its own (its failure does not end the connection);
// reply is the server's code for it.
Outcome Session::Quote(const std::string& command, long& reply, std::string* replies) {
    // A leading '*' tells libcurl to go on whatever the server answers.
    return QuoteAll({"*" + command}, reply, replies);
}

Outcome Session::QuoteAll(const std::vector<std::string>& commands, long& reply, std::string* replies) {
    Prepare(RootUrl());
    curl_slist* list = nullptr;
    for (const std::string& command : commands) list = curl_slist_append(list, command.c_str());
    curl_easy_setopt(Handle(), CURLOPT_QUOTE, list);
    curl_easy_setopt(Handle(), CURLOPT_NOBODY, 1L);
    const CURLcode rc = Perform(&reply);
    if (replies) *replies = heard_;
    curl_easy_setopt(Handle(), CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    if (rc == CURLE_QUOTE_ERROR) return Outcome::NotFound;
    return rc == CURLE_OK ? Outcome::Ok : OutcomeOf(rc, 0);
}

// The last reply line of an exchange (a code and a blank), or empty.
std::string LastReply(const std::string& replies) {
    std::string last;
    ForEachLine(replies, [&](std::string_view line) {
        if (line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == ' ')
            last = std::string(line);
    });
    return last;
}

// A listing command whose answer comes over the data connection.
Outcome Session::Fetch(const std::string& command, std::string& data, long& reply, const std::string& enter) {
    Prepare(RootUrl());
    unreadable_ = false;
    ListingSink sink{this, &data};
    curl_slist* quote = nullptr;
    if (!enter.empty()) {
        quote = curl_slist_append(quote, ("CWD " + enter).c_str());
        curl_easy_setopt(Handle(), CURLOPT_QUOTE, quote);
    }
    curl_easy_setopt(Handle(), CURLOPT_CUSTOMREQUEST, command.c_str());
    curl_easy_setopt(Handle(), CURLOPT_WRITEFUNCTION, &Session::CollectListing);
    curl_easy_setopt(Handle(), CURLOPT_WRITEDATA, &sink);
    const std::size_t blank = command.find(' ');
    WatchProgress(Where(!enter.empty() ? enter : blank == std::string::npos ? "/" : command.substr(blank + 1)));
    const CURLcode rc = Perform(&reply);
    curl_easy_setopt(Handle(), CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    if (tooLong_) return Outcome::TooLong;
    if (rc == CURLE_QUOTE_ERROR) return Outcome::NotFound;
    const Outcome outcome = OutcomeOf(rc, reply);
    // A daemon that cannot open the folder may still end with a 226 that
    // says so ("226 Transfer done (but failed to open directory)."): no
    // listing at all.
    if (outcome == Outcome::Ok) {
        const std::string last = LastReply(heard_);
        if (shell::Lower(last).find("fail") != std::string::npos)
            return Unreadable(enter.empty() ? command.substr(blank + 1) : enter, last);
    }
    return outcome;
}

Outcome Session::Unreadable(const std::string& folder, const std::string& why) {
    unreadable_ = true;
    NoteFailure(CURLE_OK, why);
    PostNotice("FTP *ERROR*: THE SITE COULD NOT READ THE FOLDER " + Shown(Where(folder)) +
               " - ITS LISTING WAS NOT USED. THE SERVER SAID: " + Shown(why));
    return Outcome::Failed;
}

// ---------------------------------------------------------------------------
// Listings

// Whether an entry of a listing is shown: files and folders with names that
// Windows text can carry; anything else is left out with a notice.
bool Session::Keep(const std::string& folder, const std::string& name, char type) {
    if (type == 'f' && IsTemporaryName(name)) {
        // What a put that did not end left behind: no item, and gone with
        // the next put into this folder.
        std::lock_guard<std::mutex> lock(g_siteMutex);
        g_sites[SiteKey()].leftovers.insert(JoinRemote(folder, name));
        return false;
    }
    const std::string where = Where(JoinRemote(folder, name));
    if (type != 'f' && type != 'd') {
        PostNotice(std::string("NOTE: *SKIPPED* ") +
                   (type == 'l' ? "SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: "
                                : "SPECIAL FILE - NOT LISTED AND NOT TOUCHED: ") +
                   Shown(where));
        return false;
    }
    if (name == "." || name == ".." || name.find('/') != std::string::npos || !IsCarriableName(name)) {
        PostNotice("NOTE: *SKIPPED* NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: " +
                   Shown(where));
        return false;
    }
    return true;
}

bool Session::RestOfBrokenName(const std::string& line, BrokenNames& broken, Listing& listing) {
    if (!broken.afterEntry || line.empty() || line.find_first_of(" \t") != std::string::npos) return false;
    if (broken.lastKept) listing.entries.pop_back();
    broken.lastKept = false;
    if (!broken.noticed)
        PostNotice("NOTE: *SKIPPED* NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: " +
                   Shown(Where(broken.lastPath) + "\n" + line));
    broken.noticed = true;
    return true;
}

void Session::EntryRead(const std::string& folder, const std::string& name, bool kept, BrokenNames& broken) {
    broken.afterEntry = true;
    broken.lastKept = kept;
    broken.noticed = !kept;
    broken.lastPath = JoinRemote(folder, name);
}

// MLSD lines: "fact=value;fact=value; name", times in UTC.
void Session::ReadMlsd(const std::string& folder, const std::string& data, Listing& listing) {
    BrokenNames broken;
    ForEachLine(data, [&](std::string_view view) {
        const std::string line(view);
        if (line.empty()) {
            broken.afterEntry = false;
            return;
        }
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            if (!RestOfBrokenName(line, broken, listing)) listing.readable = false;
            return;
        }
        const std::string facts = shell::Lower(line.substr(0, blank));
        const std::string name = line.substr(blank + 1);
        std::string type, size, modify;
        std::size_t f = 0;
        while (f < facts.size()) {
            std::size_t g = facts.find(';', f);
            if (g == std::string::npos) g = facts.size();
            const std::string fact = facts.substr(f, g - f);
            f = g + 1;
            const std::size_t eq = fact.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = fact.substr(0, eq), value = fact.substr(eq + 1);
            if (key == "type") type = value;
            if (key == "size") size = value;
            if (key == "modify") modify = value;
        }
        if (type.empty()) {
            listing.readable = false;
            return;
        }
        if (type == "cdir" || type == "pdir") {
            broken.afterEntry = false;
            return;
        }
        char kind = type == "file" ? 'f' : type == "dir" ? 'd' : type.rfind("os.unix=s", 0) == 0 ? 'l' : '?';
        if (kind == 'f' && (!AllDigits(size) || size.size() > 18)) {
            listing.readable = false;
            return;
        }
        const bool kept = Keep(folder, name, kind);
        EntryRead(folder, name, kept, broken);
        if (!kept) return;
        Entry e;
        e.name = name;
        e.folder = kind == 'd';
        if (!e.folder) e.size = std::stoll(size);
        if (modify.size() >= 14 && AllDigits(modify.substr(0, 14))) {
            auto num = [&modify](std::size_t at, std::size_t n) { return std::stoi(modify.substr(at, n)); };
            e.stamp = StampOf(UtcSeconds(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)));
        }
        listing.entries.push_back(std::move(e));
    });
}

// ls -l lines: type and permissions, links, owner, group, size, month, day,
// time or year, name. "total" lines and the entries "." and ".." are not
// items; a line of any other form cannot be read.
void Session::ReadList(const std::string& folder, const std::string& data, Listing& listing) {
    BrokenNames broken;
    ForEachLine(data, [&](std::string_view view) {
        const std::string line(view);
        if (Trim(line).empty() || line.rfind("total ", 0) == 0) {
            broken.afterEntry = false;
            return;
        }
        struct Token {
            std::size_t begin, end;
        };
        std::vector<Token> tokens;
        for (std::size_t p = 0; p < line.size();) {
            while (p < line.size() && IsBlank(line[p])) ++p;
            if (p >= line.size()) break;
            std::size_t q = p;
            while (q < line.size() && !IsBlank(line[q])) ++q;
            tokens.push_back({p, q});
            p = q;
        }
        auto text = [&line](const Token& t) { return std::string_view(line).substr(t.begin, t.end - t.begin); };
        std::size_t month = 0;
        for (std::size_t k = 2; k + 2 < tokens.size() && month == 0; ++k) {
            const std::string_view day = text(tokens[k + 1]), last = text(tokens[k + 2]);
            const bool timeOrYear = (last.size() == 5 && last[2] == ':' && AllDigits(last.substr(0, 2)) &&
                                     AllDigits(last.substr(3))) ||
                                    (last.size() == 4 && AllDigits(last));
            if (MonthNumber(text(tokens[k])) && AllDigits(day) && day.size() <= 2 && timeOrYear &&
                AllDigits(text(tokens[k - 1])))
                month = k;
        }
        const char first = line[0];
        if (month == 0 || tokens[month + 2].end >= line.size() || std::string_view("-dlcbps").find(first) ==
                                                                      std::string_view::npos) {
            if (!RestOfBrokenName(line, broken, listing)) listing.readable = false;
            return;
        }
        std::string name = line.substr(tokens[month + 2].end + 1);
        if (first == 'd' && (name == "." || name == "..")) {
            broken.afterEntry = false;
            return;
        }
        const char kind = first == '-' ? 'f' : first == 'd' ? 'd' : first == 'l' ? 'l' : '?';
        if (kind == 'l') {
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos) name.resize(arrow);
        }
        const std::string_view size = text(tokens[month - 1]);
        if (size.size() > 18) {
            listing.readable = false;
            return;
        }
        const bool kept = Keep(folder, name, kind);
        EntryRead(folder, name, kept, broken);
        if (!kept) return;
        Entry e;
        e.name = name;
        e.folder = kind == 'd';
        e.size = e.folder ? 0 : std::stoll(std::string(size));
        e.stamp.month = MonthNumber(text(tokens[month]));
        e.stamp.day = std::stoi(std::string(text(tokens[month + 1])));
        const std::string_view last = text(tokens[month + 2]);
        if (last.size() == 5) {
            e.stamp.timeForm = true;
            e.stamp.listed = true;
            e.stamp.hour = std::stoi(std::string(last.substr(0, 2)));
            e.stamp.minute = std::stoi(std::string(last.substr(3)));
        } else {
            e.stamp.year = std::stoi(std::string(last));
        }
        listing.entries.push_back(std::move(e));
    });
    // A line that shows only the year: the time comes from the server.
    if (!listing.readable) return;
    for (Entry& e : listing.entries)
        if (!e.folder && !e.stamp.timeForm) ExactTime(JoinRemote(folder, e.name), e.stamp);
    ListedZone(folder, listing);
}

// The year of a "Mon dd HH:MM" entry: within the last twelve months of the
// site's clock, which is the real one, whatever the system's own clock says.
int YearOfTimeForm(const Stamp& stamp) {
    std::tm now{};
    if (!LocalTime(RealSeconds(), now)) return 1970;
    const int year = now.tm_year + 1900, month = now.tm_mon + 1;
    const bool later = stamp.month > month || (stamp.month == month && stamp.day > now.tm_mday + 1);
    return later ? year - 1 : year;
}

// Zones lie on quarter hours, within 14 hours of UTC: the offset that a
// shift in seconds stands for, or kZoneUnknown when it is none, give or
// take slack seconds.
std::int64_t ZoneOfShift(std::int64_t shift, std::int64_t slack) {
    constexpr std::int64_t kQuarter = 15 * 60;
    const std::int64_t rounded = (shift >= 0 ? (shift + kQuarter / 2) : (shift - kQuarter / 2)) / kQuarter * kQuarter;
    const std::int64_t off = shift - rounded;
    if (off > slack || off < -slack || rounded < -14 * 3600 || rounded > 14 * 3600) return kZoneUnknown;
    return rounded;
}

// The seconds of "YYYYMMDDHHMMSS" read as a UTC time.
std::int64_t DigitsSeconds(const std::string& digits) {
    auto num = [&digits](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
    return UtcSeconds(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2));
}

// A zone offset as a notice shows it: "+05:30".
std::string ZoneShown(std::int64_t zone) {
    const std::int64_t a = zone < 0 ? -zone : zone;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", zone < 0 ? '-' : '+', static_cast<long long>(a / 3600),
                  static_cast<long long>(a % 3600 / 60));
    return text;
}

void Session::StoreMdtmZone(std::int64_t zone) {
    std::lock_guard<std::mutex> lock(g_siteMutex);
    g_sites[SiteKey()].mdtmZone = zone;
}

bool Session::LearnMdtmZone(const std::string& path, std::int64_t before, std::int64_t after) {
    std::string digits;
    if (!ExactDigits(path, digits)) return false;
    // The site's second may lag or lead ours a little; the transfer took
    // from before to after.
    const std::int64_t middle = before + (after - before) / 2;
    const std::int64_t zone = ZoneOfShift(DigitsSeconds(digits) - middle, (after - before) / 2 + 120);
    if (zone == kZoneUnknown) {
        StoreMdtmZone(0);
        PostNotice("FTP WARNING: THE FILE TIMES OF THE SITE " + Shown(Where("")) +
                   " CANNOT BE TRUSTED TO THE HOUR - A FILE PUT THERE NOW WAS GIVEN THE TIME " + Shown(digits) +
                   ", WHICH IS NO WHOLE ZONE OFFSET FROM THE TIME HERE. ITS TIMES ARE TAKEN AS UTC.");
        return false;
    }
    if (zone != 0)
        PostNotice("FTP INFORMATION: THE SITE " + Shown(Where("")) + " GIVES AND TAKES FILE TIMES (MDTM) IN UTC" +
                   ZoneShown(zone) + ", NOT IN UTC - ITS TIMES ARE READ AND SET IN THAT ZONE.");
    StoreMdtmZone(zone);
    return true;
}

std::int64_t Session::MdtmZone(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        const std::int64_t zone = g_sites[SiteKey()].mdtmZone;
        if (zone != kZoneUnknown) return zone;
    }
    // A site that lists MLSD keeps to the standard's UTC.
    if (mlsd_) {
        StoreMdtmZone(0);
        return 0;
    }
    if (t_siteWritable && connected_) {
        // An empty file of the reserved temporary form, removed at once
        // (a name of that form is never listed, and the next put into the
        // folder removes one that stays).
        const std::string probe = JoinRemote(folder, walk::TemporaryName());
        Prepare(FileUrl(probe));
        curl_easy_setopt(Handle(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(Handle(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(Handle(), CURLOPT_READFUNCTION, &NothingToRead);
        const std::int64_t before = RealSeconds();
        long reply = 0;
        const CURLcode rc = Perform(&reply);
        const std::int64_t after = RealSeconds();
        const bool learnt = rc == CURLE_OK && LearnMdtmZone(probe, before, after);
        long ignored = 0;
        if (rc == CURLE_OK) Quote("DELE " + probe, ignored);
        if (learnt || rc == CURLE_OK) {
            std::lock_guard<std::mutex> lock(g_siteMutex);
            return g_sites[SiteKey()].mdtmZone;
        }
    }
    StoreMdtmZone(0);
    PostNotice("FTP WARNING: THE FILE TIMES OF THE SITE " + Shown(Where("")) +
               " CANNOT BE TRUSTED TO THE HOUR - ITS MDTM TIMES ARE TAKEN AS UTC, WHICH THIS RUN CANNOT CHECK "
               "(IT PUTS NO FILE ON THIS SITE, AND THE SITE LISTS NO MLSD).");
    return 0;
}

std::int64_t Session::MdtmSeconds(const std::string& digits, const std::string& folder) {
    return DigitsSeconds(digits) - MdtmZone(folder);
}

void Session::ListedZone(const std::string& folder, Listing& listing) {
    std::int64_t zone = kZoneUnknown;
    bool tried = false;
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        const SiteFacts& facts = g_sites[SiteKey()];
        zone = facts.listedZone;
        tried = facts.listedZoneTried;
    }
    if (!tried) {
        // One file of the first listing that shows a listed time: its exact
        // time (MDTM) tells the zone of the listed ones.
        const Entry* sample = nullptr;
        for (const Entry& e : listing.entries)
            if (!e.folder && e.stamp.listed && !sample) sample = &e;
        if (!sample) return;
        std::string digits;
        if (ExactDigits(JoinRemote(folder, sample->name), digits)) {
            const std::int64_t exact = MdtmSeconds(digits, folder);
            const Stamp& s = sample->stamp;
            // The listed time in the year of the exact one (or the next or
            // last, across a new year).
            const int year = std::stoi(digits.substr(0, 4));
            std::int64_t listed = UtcSeconds(year, s.month, s.day, s.hour, s.minute, 0);
            if (listed - exact > 183 * 86400LL) listed = UtcSeconds(year - 1, s.month, s.day, s.hour, s.minute, 0);
            if (exact - listed > 183 * 86400LL) listed = UtcSeconds(year + 1, s.month, s.day, s.hour, s.minute, 0);
            // The listing shows minutes: the exact time's seconds fall off.
            zone = ZoneOfShift(listed - (exact - ((exact % 60) + 60) % 60), 0);
        }
        std::lock_guard<std::mutex> lock(g_siteMutex);
        SiteFacts& facts = g_sites[SiteKey()];
        facts.listedZone = zone;
        facts.listedZoneTried = true;
    }
    if (zone == kZoneUnknown) return;
    // Each listed time is turned into a local one once; the year stays the
    // reader's to tell.
    for (Entry& e : listing.entries) {
        if (!e.stamp.listed) continue;
        const Stamp s = e.stamp;
        e.stamp = StampOf(UtcSeconds(YearOfTimeForm(s), s.month, s.day, s.hour, s.minute, 0) - zone);
    }
}

bool Session::ExactDigits(const std::string& path, std::string& digits) {
    if (!mdtm_) return false;
    long reply = 0;
    std::string replies;
    if (Quote("MDTM " + path, reply, &replies) != Outcome::Ok) return false;
    const std::string answer = ReplyLine(replies, "213 ");
    if (answer.empty()) {
        if (!ReplyLine(replies, "500 ").empty() || !ReplyLine(replies, "502 ").empty()) mdtm_ = false;
        return false;
    }
    if (answer.size() < 18) return false;
    digits = answer.substr(4, 14);
    return AllDigits(digits);
}

bool Session::ExactTime(const std::string& path, Stamp& stamp) {
    std::string digits;
    if (!ExactDigits(path, digits)) return false;
    stamp = StampOf(MdtmSeconds(digits, RemoteFolderOf(path)));
    return true;
}

// Whether a LIST answer holds any entry line.
bool HasEntries(const std::string& data) {
    bool entries = false;
    ForEachLine(data, [&entries](std::string_view line) {
        if (!Trim(line).empty() && line.rfind("total ", 0) != 0) entries = true;
    });
    return entries;
}

void SortByName(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const std::string la = shell::Lower(a.name), lb = shell::Lower(b.name);
        if (la != lb) return la < lb;
        return a.name < b.name;
    });
}

Outcome Session::ListFolder(const std::string& path, Listing& listing) {
    std::string data;
    long reply = 0;
    Outcome outcome = Outcome::Unsupported;
    if (mlsd_) {
        outcome = Fetch("MLSD " + path, data, reply);
        if (outcome == Outcome::Ok) ReadMlsd(path, data, listing);
        if (outcome == Outcome::Unsupported) mlsd_ = false;
    }
    // LIST is sent in the folder itself: given a path, a daemon that
    // cannot open the folder lists its parent filtered by the name instead
    // (the folder's own entry, as if it held itself).
    if (outcome == Outcome::Unsupported && listAll_) {
        // Every entry, those whose names begin with '.' too: "LIST -a". A
        // server that takes "-a" for part of the name refuses it or lists
        // nothing; what a plain LIST shows then tells which.
        data.clear();
        outcome = Fetch("LIST -a", data, reply, path);
        const bool refused = outcome != Outcome::Ok && outcome != Outcome::Stopped &&
                             outcome != Outcome::TooLong && outcome != Outcome::Stalled && !unreadable_;
        if (refused || (outcome == Outcome::Ok && !HasEntries(data))) {
            std::string plain;
            const Outcome second = Fetch("LIST", plain, reply, path);
            if (second == Outcome::Ok && (refused || HasEntries(plain))) {
                listAll_ = false;
                data = plain;
            }
            if (refused) outcome = second;
        }
        if (outcome == Outcome::Ok) ReadList(path, data, listing);
    } else if (outcome == Outcome::Unsupported) {
        data.clear();
        outcome = Fetch("LIST", data, reply, path);
        if (outcome == Outcome::Ok) ReadList(path, data, listing);
    }
    if (outcome == Outcome::Unsupported) outcome = Outcome::NotFound;
    // A folder listed as holding only a folder of its own name, where no
    // such folder can be entered: the folder's own entry, not its content.
    const std::string own = path.substr(path.rfind('/') + 1);
    if (outcome == Outcome::Ok && listing.readable && !own.empty() && listing.entries.size() == 1 &&
        listing.entries[0].folder && listing.entries[0].name == own) {
        long entered = 0;
        const Outcome inside = Quote("CWD " + JoinRemote(path, own), entered);
        if (inside != Outcome::Ok) return inside;
        if (entered / 100 != 2)
            return Unreadable(path, "a listing that names only the folder itself (" + own + ")");
    }
    SortByName(listing.entries);
    return outcome;
}

// The one item that a path names: its facts (MLST), or its listing line.
Outcome Session::ListNamed(const std::string& path, Listing& listing) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (mlsd_) {
        long reply = 0;
        std::string replies;
        const Outcome outcome = Quote("MLST " + path, reply, &replies);
        if (outcome != Outcome::Ok) return outcome;
        if (reply == 500 || reply == 502 || reply == 504) {
            mlsd_ = false;
        } else if (reply / 100 != 2) {
            return Outcome::NotFound;
        } else {
            // The facts stand on the line after the last "250-" line.
            std::size_t at = replies.rfind("\n250-");
            at = replies.find('\n', at == std::string::npos ? 0 : at + 1);
            std::string facts = at == std::string::npos ? std::string() : replies.substr(at + 1);
            facts = facts.substr(0, facts.find('\n'));
            if (!facts.empty() && facts.back() == '\r') facts.pop_back();
            if (facts.empty() || facts[0] != ' ') {
                listing.readable = false;
                return Outcome::Ok;
            }
            facts.erase(0, 1);
            const std::size_t blank = facts.find(' ');
            if (blank == std::string::npos) {
                listing.readable = false;
                return Outcome::Ok;
            }
            ReadMlsd(folder, facts.substr(0, blank + 1) + name + "\n", listing);
            return Outcome::Ok;
        }
    }
    std::string data;
    long reply = 0;
    Outcome outcome = Fetch("LIST " + path, data, reply);
    if (outcome == Outcome::Ok) ReadList(folder, data, listing);
    if (outcome == Outcome::Unsupported) outcome = Outcome::NotFound;
    return outcome;
}

// A folder and, depth first, its subfolders, each after its "./path:" line.
Outcome Session::ListTree(const std::string& path, const std::string& relative, int depth, std::string& text) {
    if (depth > kMaxListingDepth) return Outcome::Failed;
    if (StopAsked()) return Outcome::Stopped;
    if (ListingOverdue(RealMs())) {
        watched_ = Where(path);
        PostNotice("FTP *ERROR*: THE LISTING OF " + Shown(watched_) + " TOOK LONGER THAN " +
                   std::to_string(ListingMs() / 1000) + " SECONDS - IT WAS ENDED.");
        return Outcome::Stalled;
    }
    Listing listing;
    const Outcome outcome = ListFolder(path, listing);
    // A folder that its parent lists but that cannot be entered.
    if (outcome == Outcome::NotFound && depth > 0) {
        const std::string refusal = LastRefusal(heard_);
        return Unreadable(path, refusal.empty() ? "the folder cannot be entered" : refusal);
    }
    if (outcome != Outcome::Ok) return outcome;
    if (!listing.readable) return Outcome::Failed;
    if (!relative.empty()) text += "\r\n./" + relative + ":\r\n";
    for (const Entry& e : listing.entries) text += EntryLine(e);
    if (static_cast<std::int64_t>(text.size()) > ListingLimit()) return Outcome::TooLong;
    for (const Entry& e : listing.entries) {
        if (!e.folder) continue;
        const Outcome sub =
            ListTree(JoinRemote(path, e.name), relative.empty() ? e.name : relative + "/" + e.name, depth + 1, text);
        if (sub != Outcome::Ok) return sub;
    }
    return Outcome::Ok;
}

// ---------------------------------------------------------------------------
// Commands

// "open HOST", "open HOST PORT", "open HOST:PORT", "[v6]" forms alike. The
// connection and the login are made here, with the user command that
// follows (without one there is no login, and nothing is connected).
bool Session::Open(const Line& line, const Line* next) {
    if (opened_ && connected_) {
        Say("Already connected to " + shownHost_ + ", use close first.");
        return true;
    }
    opened_ = true;
    login_ = Login::None;
    std::vector<CommandToken> args = SplitCommandTokens(line.rest);
    std::string host = args.empty() ? std::string() : args[0].text;
    std::string port = args.size() > 1 ? args[1].text : std::string();
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == ':' && port.empty())
            port = host.substr(close + 2), host.resize(close + 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1 && port.empty()) {
        const std::size_t colon = host.find(':');
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    shownHost_ = host;
    shownSite_ = port.empty() ? host : host + ":" + port;
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    const bool v6 = bare.find(':') != std::string::npos;
    bool valid = !bare.empty() && bare.size() <= 253 && args.size() <= 2 &&
                 (v6 || (bare.find("..") == std::string::npos && bare.front() != '.'));
    for (char c : bare)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || (v6 && c == ':'))) valid = false;
    long portNumber = 21;
    if (!port.empty()) {
        valid = valid && AllDigits(port) && port.size() <= 5;
        portNumber = valid ? std::stol(port) : 0;
        valid = valid && portNumber >= 1 && portNumber <= 65535;
    }
    if (!valid) {
        Say("Unknown host " + Shown(host) + ".");
        login_ = Login::Unreachable;
        return true;
    }
    urlHost_ = v6 ? "[" + bare + "]" : bare;
    port_ = portNumber;
    if (!next || next->verb != "user") return true;

    // The user line: "user NAME PASSWORD", the password being the rest of
    // the line after one blank.
    std::string_view rest = next->rest;
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    user_ = std::string(rest.substr(0, end));
    password_ = end < rest.size() ? std::string(rest.substr(end + 1)) : std::string();
    if (!password_.empty() && password_.back() == '\r') password_.pop_back();

    // The connection of an earlier step of the run to this site, with this
    // login, where it is still good: libcurl logs in anew where the site
    // has closed it meanwhile.
    linkKey_ = urlHost_ + ":" + std::to_string(port_) + "\n" + user_ + "\n" + password_;
    if (!link_) link_ = TakeParked(linkKey_);
    Prepare(RootUrl());
    curl_easy_setopt(Handle(), CURLOPT_NOBODY, 1L);
    long reply = 0;
    const CURLcode rc = Perform(&reply);
    if (rc == CURLE_OK) {
        char* entry = nullptr;
        curl_easy_getinfo(Handle(), CURLINFO_FTP_ENTRY_PATH, &entry);
        if (entry && entry[0] == '/') link_->entry = entry;
        remote_ = !link_->entry.empty() ? ResolveRemote("/", link_->entry) : "/";
        Say("Connected to " + shownHost_ + ".");
        login_ = Login::Done;
        connected_ = true;
    } else if (rc == CURLE_LOGIN_DENIED) {
        NoteFailure(rc);
        Say("Connected to " + shownHost_ + ".");
        login_ = Login::Denied;
        Drop();
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        Say(kAborted);
        Drop();
        return false;
    } else {
        NoteFailure(rc);
        Say(rc == CURLE_COULDNT_RESOLVE_HOST ? "Unknown host " + shownHost_ + "." : "ftp: connect :Connection failed");
        login_ = Login::Unreachable;
        Drop();
    }
    return true;
}

void Session::User() {
    Echo("user");
    switch (login_) {
        case Login::Done: Say("230 User logged in."); break;
        case Login::Denied:
            Say("530 Login incorrect.");
            Say("Login failed.");
            break;
        case Login::None:
        case Login::Unreachable: Say(kNotConnected); break;
    }
    login_ = Login::None;
}

// A cd or lcd that fails leaves the client where no later transfer,
// listing or mkdir of the script may run: they would act elsewhere.
bool Session::Cd(const std::string& arg) {
    if (!CanRun(!HasControl(arg))) {
        folderFailed_ = true;
        return true;
    }
    const std::string path = ResolveRemote(remote_, arg);
    long reply = 0;
    const Outcome outcome = Quote("CWD " + path, reply);
    if (outcome != Outcome::Ok) {
        folderFailed_ = true;
        NoteFailure(CURLE_OK);
        return SayFailure(outcome);
    }
    if (reply / 100 == 2) {
        remote_ = path;
        Say("250 CWD command successful.");
    } else {
        folderFailed_ = true;
        NoteFailure(CURLE_OK);
        Say(kRemoteMissing);
    }
    return true;
}

void Session::Lcd(const std::string& arg) {
    auto resolved = HasControl(arg) ? std::nullopt : shell::ResolvePath(arg.empty() ? "." : arg);
    // The folder is reached through the guarded walk and kept open: every
    // local file of a later get or put is reached from this handle.
    const int fd = resolved ? walk::OpenFolder(resolved->linux, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        folderFailed_ = true;
        Say(kLocalMissing);
        return;
    }
    if (localFd_ >= 0) ::close(localFd_);
    localFd_ = fd;
    localWindows_ = resolved->text;
    localLinux_ = resolved->linux;
    Say("Local directory now " + localWindows_ + ".");
}

int Session::LocalFolder() {
    if (localFd_ < 0) localFd_ = walk::OpenFolder(localLinux_, O_RDONLY | O_CLOEXEC);
    return localFd_;
}

bool Session::Dir(const Line& line) {
    Say(Trim(line.text));
    const std::string arg = Argument(line.rest);
    if (!CanRun(!HasControl(arg)) || !FoldersGood()) return true;
    std::string text;
    Outcome outcome;
    listed_ = 0;
    tooLong_ = false;
    listingSince_ = RealMs();
    struct ListingEnds {
        std::int64_t& since;
        ~ListingEnds() { since = 0; }
    } ends{listingSince_};
    if (arg == "-R") {
        outcome = ListTree(remote_, std::string(), 0, text);
    } else {
        Listing listing;
        outcome = arg.empty() ? ListFolder(remote_, listing) : ListNamed(ResolveRemote(remote_, arg), listing);
        if (outcome == Outcome::Ok && !listing.readable) {
            Say(kUnreadableListing);
            return true;
        }
        for (const Entry& e : listing.entries) text += EntryLine(e);
    }
    if (outcome == Outcome::Failed) {
        Say(kUnreadableListing);
        return true;
    }
    if (outcome == Outcome::TooLong)
        PostNotice("FTP *ERROR*: THE LISTING OF " + Shown(Where(remote_)) + " IS LONGER THAN " +
                   std::to_string(ListingLimit()) + " BYTES - THE LISTING WAS ENDED.");
    if (outcome != Outcome::Ok) return SayFailure(outcome);
    Say(kOpening);
    out_(text);
    Say(kTransferComplete);
    return true;
}

// A file name of get and put: a name in the current folders, never a path.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           !HasControl(name);
}

bool Session::Get(const std::string& arg) {
    if (!CanRun(PlainName(arg)) || !FoldersGood()) return true;
    const int folder = LocalFolder();
    if (folder < 0) {
        Say(kLocalMissing);
        return true;
    }
    // The file arrives under a reserved temporary name in the folder and
    // takes its name when it is whole.
    struct Sink {
        int folder = -1;
        std::string name;
        int fd = -1;
        bool failed = false;
        std::int64_t bytes = 0;
        bool Open() {
            if (fd >= 0) return true;
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                name = walk::TemporaryName();
                fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd < 0 && errno != EEXIST) break;
            }
            failed = fd < 0;
            return !failed;
        }
        static size_t Write(char* data, size_t size, size_t count, void* target) {
            Sink& sink = *static_cast<Sink*>(target);
            const size_t n = size * count;
            if (!sink.Open() || !shell::WriteAll(sink.fd, std::string_view(data, n))) {
                sink.failed = true;
                return 0;
            }
            sink.bytes += static_cast<std::int64_t>(n);
            return n;
        }
    } sink;
    sink.folder = folder;

    Prepare(FileUrl(JoinRemote(remote_, arg)));
    curl_easy_setopt(Handle(), CURLOPT_WRITEFUNCTION, &Sink::Write);
    curl_easy_setopt(Handle(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(Handle(), CURLOPT_FILETIME, 1L);
    WatchProgress(Where(JoinRemote(remote_, arg)));
    running_ = arg;
    SetRunning(arg, 0);
    long reply = 0;
    const CURLcode rc = Perform(&reply);
    running_.clear();
    SetRunning(std::string(), -1);
    bool localOk = !sink.failed;
    if (rc == CURLE_OK && localOk && sink.fd < 0) localOk = sink.Open();  // an empty file
    const bool made = sink.fd >= 0;
    // The copy keeps the time of the file on the site.
    curl_off_t remoteTime = -1;
    if (rc == CURLE_OK && localOk && curl_easy_getinfo(Handle(), CURLINFO_FILETIME_T, &remoteTime) == CURLE_OK &&
        remoteTime >= 0) {
        // libcurl reads the site's MDTM as UTC.
        remoteTime -= static_cast<curl_off_t>(MdtmZone(remote_));
        const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(remoteTime), 0}};
        futimens(sink.fd, times);
    }
    if (sink.fd >= 0 && ::close(sink.fd) != 0) localOk = false;
    sink.fd = -1;
    if (rc == CURLE_OK && localOk && made && ::renameat(folder, sink.name.c_str(), folder, arg.c_str()) != 0)
        localOk = false;
    if (rc == CURLE_OK && localOk) {
        Say(kOpening);
        Say(kTransferComplete);
        Say("ftp: " + std::to_string(sink.bytes) + " bytes received.");
        return true;
    }
    // Nothing half-written stays behind.
    if (made) ::unlinkat(folder, sink.name.c_str(), 0);
    if (!localOk) {
        Say(kLocalMissing);
        return true;
    }
    return SayFailure(OutcomeOf(rc, reply));
}

void Session::RemoveLeftovers(const std::string& folder) {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        auto site = g_sites.find(SiteKey());
        if (site == g_sites.end()) return;
        std::set<std::string>& leftovers = site->second.leftovers;
        for (auto it = leftovers.begin(); it != leftovers.end();) {
            if (RemoteFolderOf(*it) == folder) {
                names.push_back(*it);
                it = leftovers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::string& path : names) {
        long ignored = 0;
        Quote("DELE " + path, ignored);
    }
}

Outcome Session::KeepTime(const std::string& path, std::int64_t mtime) {
    const std::string stamp = UtcDigits(mtime);
    if (stamp.empty()) return Outcome::Ok;
    TimeForm form;
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        form = g_sites[SiteKey()].timeForm;
    }
    if (form == TimeForm::None) return Outcome::Ok;
    // MDTM with a time sets it in the zone that the site's MDTM reads.
    const std::string mdtmStamp = UtcDigits(mtime + MdtmZone(RemoteFolderOf(path)));
    long reply = 0;
    auto tried = [&](TimeForm f) -> Outcome {
        std::string command;
        switch (f) {
            case TimeForm::Mfmt: command = "MFMT " + stamp + " " + path; break;
            case TimeForm::SiteUtimeShort: command = "SITE UTIME " + stamp + " " + path; break;
            case TimeForm::SiteUtimeLong:
                command = "SITE UTIME " + path + " " + stamp + " " + stamp + " " + stamp + " UTC";
                break;
            case TimeForm::MdtmSet: command = "MDTM " + mdtmStamp + " " + path; break;
            default: return Outcome::Unsupported;
        }
        std::string replies;
        const Outcome outcome = Quote(command, reply, &replies);
        if (outcome != Outcome::Ok) return outcome;
        if (AnyRefusal(replies)) return Outcome::Unsupported;
        // MDTM with a time sets it only where its reply says so (213);
        // elsewhere it asks for the time of a file of that odd name.
        if (f == TimeForm::MdtmSet && reply != 213) return Outcome::Unsupported;
        return Outcome::Ok;
    };
    if (form != TimeForm::Unknown) {
        const Outcome outcome = tried(form);
        return outcome == Outcome::Stopped ? outcome : Outcome::Ok;
    }
    // The first file sent to this site: which forms it names.
    std::vector<TimeForm> candidates;
    std::string feat, help;
    if (Quote("FEAT", reply, &feat) == Outcome::Stopped) return Outcome::Stopped;
    if (shell::Lower(feat).find("mfmt") != std::string::npos) candidates.push_back(TimeForm::Mfmt);
    if (Quote("SITE HELP", reply, &help) == Outcome::Stopped) return Outcome::Stopped;
    if (shell::Lower(help).find("utime") != std::string::npos) {
        candidates.push_back(TimeForm::SiteUtimeShort);
        candidates.push_back(TimeForm::SiteUtimeLong);
    }
    // Where MFMT is absent: "MDTM YYYYMMDDHHMMSS path", the form of the
    // common small daemons that name MDTM alone.
    const std::string features = shell::Lower(feat);
    if (features.find("mfmt") == std::string::npos && features.find("mdtm") != std::string::npos)
        candidates.push_back(TimeForm::MdtmSet);
    TimeForm found = TimeForm::None;
    for (TimeForm f : candidates) {
        const Outcome outcome = tried(f);
        if (outcome == Outcome::Stopped) return outcome;
        if (outcome != Outcome::Ok) continue;
        // The first time on this site a form seems to work, the time is
        // read back: only a form that set it is kept.
        std::string got;
        if (f == TimeForm::MdtmSet && (!ExactDigits(path, got) || got != mdtmStamp)) continue;
        found = f;
        break;
    }
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        g_sites[SiteKey()].timeForm = found;
    }
    if (found == TimeForm::None)
        PostNotice("FTP WARNING: THE SITE " + Shown(Where("")) +
                   " CANNOT KEEP FILE TIMES (NO MFMT, SITE UTIME OR MDTM WITH A TIME) - FILES SENT TO IT TAKE THE TIME OF THEIR "
                   "UPLOAD, AND A DATE/TIME/SIZE COMPARISON WILL SEND THEM AGAIN ON EVERY RUN.");
    return Outcome::Ok;
}

bool Session::Put(const std::string& arg) {
    if (!CanRun(PlainName(arg)) || !FoldersGood()) return true;
    struct Source {
        int fd = -1;
        bool failed = false;
        std::int64_t read = 0;
        static size_t Read(char* data, size_t size, size_t count, void* target) {
            Source& source = *static_cast<Source*>(target);
            for (;;) {
                const ssize_t n = ::read(source.fd, data, size * count);
                if (n >= 0) {
                    source.read += n;
                    PutPieceRead(source.read);
                    return static_cast<size_t>(n);
                }
                if (errno == EINTR) continue;
                source.failed = true;
                return CURL_READFUNC_ABORT;
            }
        }
    } source;
    // The file is opened in the folder's handle, never through a link, and
    // only a regular file is sent (a pipe put there does not block).
    const int folder = LocalFolder();
    source.fd = folder < 0 ? -1 : ::openat(folder, arg.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st{};
    if (source.fd < 0 || fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (source.fd >= 0) ::close(source.fd);
        Say(kLocalMissing);
        return true;
    }
    const int flags = fcntl(source.fd, F_GETFL);
    if (flags >= 0) fcntl(source.fd, F_SETFL, flags & ~O_NONBLOCK);
    // What the file is as its reading begins: the bytes sent stand for it
    // only when it is still that file, nothing written to it, when they
    // have all been read.
    auto identity = [](const struct stat& s) {
        FileIdentity id;
        id.device = static_cast<std::uint64_t>(s.st_dev);
        id.inode = static_cast<std::uint64_t>(s.st_ino);
        id.size = static_cast<std::int64_t>(s.st_size);
        id.mtimeNs = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec;
        id.ctimeNs = static_cast<std::int64_t>(s.st_ctim.tv_sec) * 1000000000LL + s.st_ctim.tv_nsec;
        return id;
    };
    const FileIdentity asOpened = identity(st);
    RemoveLeftovers(remote_);
    // Sent to a reserved temporary name beside the target, renamed into
    // place once the whole file is there: the old version stays whole
    // until then.
    const std::string target = JoinRemote(remote_, arg);
    const std::string temporary = JoinRemote(remote_, walk::TemporaryName());
    Prepare(FileUrl(temporary));
    curl_easy_setopt(Handle(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(Handle(), CURLOPT_READFUNCTION, &Source::Read);
    curl_easy_setopt(Handle(), CURLOPT_READDATA, &source);
    curl_easy_setopt(Handle(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    WatchProgress(Where(target));
    running_ = arg;
    SetRunning(arg, 0);
    long reply = 0;
    const std::int64_t began = RealSeconds();
    link_->parting.clear();
    link_->putRunning = true;
    const CURLcode rc = Perform(&reply);
    if (link_) link_->putRunning = false;
    const std::int64_t ended = RealSeconds();
    running_.clear();
    SetRunning(std::string(), -1);
    curl_off_t sent = 0;
    curl_easy_getinfo(Handle(), CURLINFO_SIZE_UPLOAD_T, &sent);
    struct stat now{};
    const bool sameFile = fstat(source.fd, &now) == 0 && asOpened.SameAs(identity(now));
    ::close(source.fd);
    // What the site answered to the put itself ("451 Failure writing to
    // local file."), before the clean-up's own replies; where the site
    // ended the data connection before libcurl read its reply, the reply
    // that stands unread on the control connection.
    std::string putRefusal = LastRefusal(heard_);
    if (putRefusal.empty() && rc != CURLE_OK && rc != CURLE_ABORTED_BY_CALLBACK) {
        TakeUnreadReplies();
        putRefusal = LastRefusal(link_ ? link_->parting : std::string());
    }
    auto removeTemporary = [this, &temporary] {
        long ignored = 0;
        Quote("DELE " + temporary, ignored);
    };
    if (rc == CURLE_ABORTED_BY_CALLBACK && StopAsked()) return SayFailure(Outcome::Stopped);
    if (source.failed) {
        removeTemporary();
        Say(kLocalMissing);
        return true;
    }
    if (!source.failed && (!sameFile || (rc == CURLE_OK && source.read != st.st_size))) {
        // Bytes of a file that changed while they were read are no version
        // the file ever had: they never take the place of the site's file.
        removeTemporary();
        Say(kChangedWhileSent);
        return true;
    }
    if (rc == CURLE_OK && sent == st.st_size) {
        // The time the site gave the file it took in tells the zone of its
        // MDTM, where no listing has told it yet.
        if (!MdtmZoneKnown()) LearnMdtmZone(temporary, began, ended);
        // The file on the site takes the time of the local one, where the
        // server allows it.
        if (KeepTime(temporary, static_cast<std::int64_t>(st.st_mtim.tv_sec)) == Outcome::Stopped)
            return SayFailure(Outcome::Stopped);
        std::string replies;
        const Outcome renamed = QuoteAll({"RNFR " + temporary, "RNTO " + target}, reply, &replies);
        if (renamed == Outcome::Stopped) return SayFailure(renamed);
        if (renamed != Outcome::Ok) {
            removeTemporary();
            std::string why = replies;
            const std::size_t last = why.find_last_of("\r\n", why.find_last_not_of("\r\n"));
            if (last != std::string::npos) why = why.substr(last + 1);
            while (!why.empty() && (why.back() == '\r' || why.back() == '\n')) why.pop_back();
            NoteFailure(CURLE_OK, why);
            PostNotice("FTP *ERROR*: THE SITE REFUSED TO RENAME THE FILE SENT INTO ITS PLACE - " +
                       Shown(Where(target)) + " IS AS IT WAS. THE SERVER SAID: " + Shown(why));
            Say(kCannotCreate);
            return true;
        }
        Say(kOpening);
        Say(kTransferComplete);
        Say("ftp: " + std::to_string(static_cast<long long>(sent)) + " bytes sent.");
        return true;
    }
    const Outcome outcome = OutcomeOf(rc, reply);
    if (outcome == Outcome::Stalled) {
        NoteFailure(CURLE_OK, StallText());
    } else {
        NoteFailure(rc, putRefusal);
    }
    removeTemporary();
    if (rc == CURLE_UPLOAD_FAILED || (rc == CURLE_OK && sent != st.st_size)) {
        Say(kCannotCreate);
        return true;
    }
    Say(outcome == Outcome::NotFound ? kRemoteMissing : kAborted);
    return true;
}

bool Session::Mkdir(const std::string& arg) {
    if (!CanRun(!arg.empty() && !HasControl(arg)) || !FoldersGood()) return true;
    const std::string path = ResolveRemote(remote_, arg);
    long reply = 0;
    Outcome outcome = Quote("MKD " + path, reply);
    if (outcome != Outcome::Ok) return SayFailure(outcome);
    if (reply / 100 == 2) {
        Say("257 Directory successfully created.");
        return true;
    }
    // Not made: because it is there already, or because something above
    // it is missing (or may not be written).
    outcome = Quote("CWD " + path, reply);
    if (outcome != Outcome::Ok) return SayFailure(outcome);
    Say(reply / 100 == 2 ? "550 File exists." : "550 No such file or directory.");
    return true;
}

void Session::Close() {
    if (!connected_) {
        Say(kNotConnected);
        return;
    }
    Say("221 Goodbye.");
    Release();
}

}  // namespace

int RunFtpScript(std::string_view script, const FtpClientOut& out) {
    {
        std::lock_guard<std::mutex> lock(g_failureMutex);
        g_lastFailure.clear();
    }
    Session session(out);
    return session.Run(script);
}

void SetFtpClientStopCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopCheck = std::move(check);
}

void SetFtpSiteWritable(bool writable) { t_siteWritable = writable; }

bool RemoveOwnFtpWorkFile(const std::string& windowsPath) {
    const auto linux = ToLinuxPath(windowsPath);
    if (!linux) return false;
    struct stat st{};
    if (::lstat(linux->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    return ::unlink(linux->c_str()) == 0;
}

void ForgetFtpSites() {
    CloseParked();
    std::lock_guard<std::mutex> lock(g_siteMutex);
    g_sites.clear();
}

std::string LastFtpClientFailure() {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    return g_lastFailure;
}

bool RunningFtpTransfer(std::string& name, std::int64_t& bytes) {
    std::lock_guard<std::mutex> lock(g_runningMutex);
    if (g_runningBytes < 0) return false;
    name = g_runningName;
    bytes = g_runningBytes;
    return true;
}

bool ReadFtpScriptFile(const std::string& linuxPath, std::string& text, std::string& why) {
    text.clear();
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "Error opening script file";
        return false;
    }
    struct stat st{};
    // The script holds a login and says what is sent: only a file of this
    // user that nobody else may have changed is run.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0 ||
        st.st_nlink != 1) {
        ::close(fd);
        why = "Refused script file (not a regular file of this user with one link, or writable by others)";
        return false;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            why = "Error reading script file";
            return false;
        }
    }
    ::close(fd);
    return true;
}

namespace testing {
void SetFtpListingLimit(std::int64_t bytes) { g_listingLimit = bytes; }
void SetFtpStalledMs(std::int64_t ms) { g_stalledMs = ms; }
void SetFtpListingMs(std::int64_t ms) { g_listingMs = ms; }
void SetFtpPutReadHook(std::function<void(std::int64_t)> hook) {
    std::lock_guard<std::mutex> lock(g_putReadHookMutex);
    g_putReadHook = std::move(hook);
}
}  // namespace testing

}  // namespace plat
