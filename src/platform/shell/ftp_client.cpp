// The FTP client's entry points and its process-wide state: the stop
// check, the test bounds, the transfer that runs, the last failure, and the
// caches of the run (see ftp_client_internal.h).
#include "platform/shell/ftp_client_internal.h"

namespace plat {
namespace ftpc {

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

// What the server answered to the last step that failed, or the error of
// the connection (LastFtpClientFailure), of the script that this thread ran
// last: another thread's script (the progress monitor's listing while a put
// ends) neither clears nor replaces it.
thread_local FtpClientFailure t_lastFailure;

namespace {
ClientCaches g_caches;
}  // namespace

ClientCaches& Caches() { return g_caches; }

}  // namespace ftpc

using namespace ftpc;

int RunFtpScript(std::string_view script, const FtpClientOut& out) {
    t_lastFailure = FtpClientFailure();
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
    // Taken out whole under the lock; the idle connections close outside
    // it (each QUIT waits for its site).
    std::map<std::string, SiteFacts> sites;
    std::vector<ParkedLink> parked;
    {
        std::lock_guard<std::mutex> lock(Caches().mutex);
        sites.swap(Caches().sites);
        parked.swap(Caches().parked);
    }
}

FtpClientFailure LastFtpClientFailure() { return t_lastFailure; }

bool RunningFtpTransfer(std::string& name, std::int64_t& bytes) {
    std::lock_guard<std::mutex> lock(g_runningMutex);
    if (g_runningBytes < 0) return false;
    name = g_runningName;
    bytes = g_runningBytes;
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
