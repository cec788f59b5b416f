// The parts of the FTP client (see ftp_client.h) that its files share: the
// client's fixed texts, the helpers of each job, the types of a listing,
// the connection that outlives a session, the process-wide caches, and the
// session that runs one script. The protocol itself goes through libcurl:
// one connection per site and login keeps the session; every path sent to
// the server is absolute (the login folder comes from the server's PWD), so
// no command depends on where an earlier one left the server.
#pragma once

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
#include "platform/os/lines.h"
#include "platform/os/path_walk.h"
#include "platform/shell/shell_internal.h"

namespace plat::ftpc {

// The bounds of the session's exchanges, and the texts of the transcript.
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
constexpr const char* kLinkRefused = "550 Refused: a link stands on that path.";
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Whether the scripts of this thread write into their site, and the last
// failure of this thread's last script (LastFtpClientFailure):
// ftp_client.cpp.
extern thread_local bool t_siteWritable;
extern thread_local FtpClientFailure t_lastFailure;

// What this process knows of a site it has talked to.
enum class TimeForm { Unknown, Mfmt, SiteUtimeShort, SiteUtimeLong, MdtmSet, None };
// Whether a site answers a command, once a step of the run has asked.
enum class Answers { Unknown, Yes, No };
// A zone offset not (yet) known.
constexpr std::int64_t kZoneUnknown = INT64_MIN;
struct SiteFacts {
    // The names of the reserved temporary form seen in its listings (by
    // remote path; the next put into that folder removes them).
    std::set<std::string> leftovers;
    // The entries that its listings of the run showed as links, by remote
    // path: nothing is entered, created over or written through them.
    std::set<std::string> links;
    // Whether it answers MLSD and MDTM: a fact of the site, not of one
    // step's session.
    Answers mlsd = Answers::Unknown;
    Answers mdtm = Answers::Unknown;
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

// An entry of a listing, as the client shows it.
struct Entry {
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    Stamp stamp;
};

// What a listing gives the client: the entries it can show, and whether
// every line could be read.
struct Listing {
    std::vector<Entry> entries;
    bool readable = true;
};

// How an exchange with the site ended.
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

// ftp_client.cpp: the process-wide state of the client.
bool AllDigitsText(const char* text);
void PutPieceRead(std::int64_t bytes);
void SetRunning(const std::string& name, std::int64_t bytes);
std::int64_t StalledMs();
std::int64_t RealMs();
std::int64_t ListingMs();
std::int64_t ListingLimit();
std::int64_t RealSeconds();
bool StopAsked();
void GlobalInit();

// ftp_script.cpp: the text of scripts and commands.
bool IsBlank(char c);
bool IsDigit(char c);
bool AllDigits(std::string_view text);
bool HasControl(std::string_view text);
std::string_view Trim(std::string_view text);
std::string Argument(std::string_view rest);
std::string Shown(std::string_view text);

// ftp_session.cpp: replies, paths and the connections of the run.
std::string JoinRemote(const std::string& folder, const std::string& name);
std::string ReplyLine(const std::string& replies, std::string_view code);
std::string LastRefusal(const std::string& replies);
bool AnyRefusal(const std::string& replies);
bool IsWordByte(char c);
std::string WithoutSecrets(std::string text, const std::string& user, const std::string& password);
std::string RemoteFolderOf(const std::string& path);
std::string ResolveRemote(const std::string& current, std::string_view given);
std::string PercentEncoded(std::string_view text);
std::unique_ptr<Link> TakeParked(const std::string& key);
void Park(const std::string& key, std::unique_ptr<Link> link);
size_t Discard(char*, size_t size, size_t count, void*);
size_t NothingToRead(char*, size_t, size_t, void*);
std::string Unread(curl_socket_t socket, int waitMs);
std::string LastReply(const std::string& replies);

// ftp_listings.cpp: entries of a listing.
std::string EntryLine(const Entry& e);
int MonthNumber(std::string_view text);
bool HasEntries(const std::string& data);
void SortByName(std::vector<Entry>& entries);

// ftp_listing_zone.cpp: times.
std::string UtcDigits(std::int64_t seconds);
std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);
Stamp StampOf(std::int64_t seconds);
int YearOfTimeForm(const Stamp& stamp);
std::int64_t ZoneOfShift(std::int64_t shift, std::int64_t slack);
std::int64_t DigitsSeconds(const std::string& digits);
std::string ZoneShown(std::int64_t zone);

// ftp_transfers.cpp: names of transfers.
bool PlainName(const std::string& name);

// What the client knows of the sites of the run, process-wide, in one
// record that is forgotten as a whole at the start of every run (and whose
// idle connections close with it).
struct ClientCaches {
    std::mutex mutex;
    // By "host:port".
    std::map<std::string, SiteFacts> sites;
    // The connections of the run, idle between two steps, by site and login.
    std::vector<ParkedLink> parked;
};
ClientCaches& Caches();

// One run of a script: its commands in order, on the connection of an
// earlier step of the run where one is idle, its transcript through out.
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

    // Keeps why a step failed, and whose words say it (never the login's
    // name or password). An answer given is the site's, or the client's own
    // where answerIsSites is false; without one, the last refusal that the
    // site sent in the exchange; without that, what became of the
    // connection (rc, else the last exchange's code), in libcurl's words.
    // Only what the site said may name the login: libcurl's own words (and
    // the client's) never do, as libcurl is given the login apart from the
    // address, and none of their words is taken for a secret.
    void NoteFailure(CURLcode rc, const std::string& answer = std::string(), bool answerIsSites = true) {
        if (!answer.empty()) {
            KeepFailure(answerIsSites ? FtpFailureKind::Site : FtpFailureKind::Client, answer);
            return;
        }
        const std::string refusal = LastRefusal(heard_);
        if (!refusal.empty()) {
            KeepFailure(FtpFailureKind::Site, refusal);
            return;
        }
        NoteConnectionFailure(rc != CURLE_OK ? rc : lastRc_, errorBuffer_);
    }
    // A failure of the connection itself: nothing of the site's was heard.
    void NoteConnectionFailure(CURLcode rc, const std::string& libcurlText) {
        std::string text = libcurlText;
        if (text.empty() && rc != CURLE_OK) text = curl_easy_strerror(rc);
        KeepFailure(ConnectionFailureKind(rc), text);
    }
    void KeepFailure(FtpFailureKind kind, std::string text) {
        if (text.empty()) return;
        text = kind == FtpFailureKind::Site ? SiteWords(text) : WithoutSecrets(text, std::string(), std::string());
        if (text.size() > 200) text.resize(200);
        t_lastFailure = FtpClientFailure{kind, Shown(text)};
    }
    // What a libcurl code without a reply of the site's tells: no
    // connection made, a connection closed or reset, or the client's own
    // end of the step.
    static FtpFailureKind ConnectionFailureKind(CURLcode rc) {
        switch (rc) {
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY: return FtpFailureKind::Unreachable;
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_GOT_NOTHING:
            case CURLE_PARTIAL_FILE:
            case CURLE_UPLOAD_FAILED:
            case CURLE_WEIRD_SERVER_REPLY: return FtpFailureKind::Closed;
            default: return FtpFailureKind::Client;
        }
    }
    // Whether a login that failed so may do better a moment later: the
    // connection was refused, or closed before the site greeted or
    // answered (a site that restarts, or that has no session to spare).
    static bool WorthAnotherTry(CURLcode rc) {
        return rc == CURLE_COULDNT_CONNECT || rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_GOT_NOTHING ||
               rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR;
    }
    // Waits ms through the system's clock, in steps that a stop ends;
    // false when a stop ended it.
    static bool PauseUnlessStopped(std::int64_t ms);
    // What the site said, without the login's name or password.
    std::string SiteWords(const std::string& text) const { return WithoutSecrets(text, user_, password_); }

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
    // The time of a remote file as a listing of it shows it, in local
    // seconds (the minute, or 11:59 PM of a day shown with its year);
    // nullopt when none can be read.
    std::optional<std::int64_t> ListedTime(const std::string& path);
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
    // and kept as the failure of the step; why is what the site said, or
    // the client's own words where whyIsSites is false.
    Outcome Unreadable(const std::string& folder, const std::string& why, bool whyIsSites = true);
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
        std::lock_guard<std::mutex> lock(Caches().mutex);
        return Caches().sites[SiteKey()].mdtmZone != kZoneUnknown;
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
    // Whether a link of the run's listings stands at the remote path or at
    // a folder above it: then, after the client's answer and a notice, the
    // command sends nothing.
    bool LinkOnPath(const std::string& path);
    // What the site answers, as a step of the run found it.
    Answers SiteAnswers(Answers SiteFacts::* fact) const {
        std::lock_guard<std::mutex> lock(Caches().mutex);
        return Caches().sites[SiteKey()].*fact;
    }
    void SiteAnswers(Answers SiteFacts::* fact, Answers value) {
        std::lock_guard<std::mutex> lock(Caches().mutex);
        Caches().sites[SiteKey()].*fact = value;
    }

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
    // The server's replies of the exchange that runs, libcurl's text of its
    // error, and its code.
    std::string heard_;
    CURLcode lastRc_ = CURLE_OK;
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

}  // namespace plat::ftpc
