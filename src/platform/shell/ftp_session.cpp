// The FTP client's libcurl session: the connection and its login, handed
// on from step to step of a run; commands sent, replies heard and judged;
// the commands that need no transfer (open, user, cd, lcd, close).
#include "platform/shell/ftp_client_internal.h"

namespace plat::ftpc {

std::string JoinRemote(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The replies that libcurl saw around a command sent on its own hold the
// login's and its own steps' too: the first line that begins with the given
// code, or empty.
std::string ReplyLine(const std::string& replies, std::string_view code) {
    std::string found;
    ForEachLine(replies, [&](std::string_view line, bool) {
        line = WithoutCr(line);
        if (found.empty() && line.substr(0, code.size()) == code) found = std::string(line);
    });
    return found;
}

// The last of those replies that refused something (4xx or 5xx), or empty:
// of a reply of several lines ("451-Error during write to file: ...", then
// "451 0.010 seconds ..."), its first line, which carries the cause.
std::string LastRefusal(const std::string& replies) {
    std::string refusal, first;
    ForEachLine(replies, [&](std::string_view line, bool) {
        line = WithoutCr(line);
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

namespace {

// Whether a word goes on across the byte at `at` of text: a word byte, or
// a period, hyphen or underscore with a word byte beyond it (a file name
// "u.txt", an address "127.0.0.1"); looking back, an apostrophe too
// ("Can't"). Beyond: toward the end of text where ahead, else toward its
// start.
bool WordGoesOn(const std::string& text, std::size_t at, bool ahead) {
    const char c = text[at];
    if (IsWordByte(c)) return true;
    const bool joint = c == '.' || c == '-' || c == '_' || (c == '\'' && !ahead);
    if (!joint) return false;
    if (ahead) return at + 1 < text.size() && IsWordByte(text[at + 1]);
    return at > 0 && IsWordByte(text[at - 1]);
}

}  // namespace

// A text of the site's that may name the login, with the login's secrets
// masked where they stand as secrets: the user information of a URL
// ("ftp://u:p@host"), the word after USER and PASS, and the name or the
// password standing as a word of its own (a path's part: "/home/u/site").
// Every other word stays as it is, whatever letters the secrets share with
// it, a word that they are only a part of too ("Can't", "u.txt").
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
            const bool alone = (at == 0 || !WordGoesOn(text, at - 1, false)) &&
                               (end >= text.size() || !WordGoesOn(text, end, true));
            if (!alone) continue;
            text.replace(at, secret->size(), kMask);
            at += 2;
        }
    }
    return text;
}

std::string RemoteFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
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

// At most this many idle connections to one site and login (the progress
// monitor's listing jobs run beside a transfer).
constexpr std::size_t kParkedPerLogin = 2;

std::unique_ptr<Link> TakeParked(const std::string& key) {
    std::lock_guard<std::mutex> lock(Caches().mutex);
    for (auto it = Caches().parked.begin(); it != Caches().parked.end(); ++it) {
        if (it->key != key) continue;
        std::unique_ptr<Link> link = std::move(it->link);
        Caches().parked.erase(it);
        return link;
    }
    return nullptr;
}

void Park(const std::string& key, std::unique_ptr<Link> link) {
    std::unique_ptr<Link> surplus;
    {
        std::lock_guard<std::mutex> lock(Caches().mutex);
        const auto same = std::count_if(Caches().parked.begin(), Caches().parked.end(),
                                        [&key](const ParkedLink& p) { return p.key == key; });
        if (static_cast<std::size_t>(same) >= kParkedPerLogin) {
            surplus = std::move(link);
        } else {
            Caches().parked.push_back({key, std::move(link)});
        }
    }
    // Closed outside the lock: its QUIT waits for the site.
}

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
    lastRc_ = rc;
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
        NoteFailure(CURLE_OK, StallText(), false);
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

bool Session::PauseUnlessStopped(std::int64_t ms) {
    constexpr std::int64_t kStepMs = 100;
    for (std::int64_t waited = 0; waited < ms; waited += kStepMs) {
        if (StopAsked()) return false;
        plat::SleepMsUnless(std::min(kStepMs, ms - waited), [] { return StopAsked(); });
    }
    return !StopAsked();
}

bool Session::LinkOnPath(const std::string& path) {
    std::string link;
    {
        std::lock_guard<std::mutex> lock(Caches().mutex);
        const std::set<std::string>& links = Caches().sites[SiteKey()].links;
        for (std::string at = path; !links.empty() && link.empty(); at = RemoteFolderOf(at)) {
            if (links.count(at)) link = at;
            if (at == "/") break;
        }
    }
    if (link.empty()) return false;
    NoteFailure(CURLE_OK, "a link stands at " + link + " on the site - nothing of this step was sent", false);
    PostNotice("FTP *ERROR*: A LINK STANDS AT " + Shown(Where(link)) + " ON THE SITE" +
               (t_siteWritable ? ", A NAME THE COPY CANNOT TAKE - NOTHING IS SENT INTO IT, THROUGH IT OR OVER IT."
                               : " - IT IS NEVER ENTERED OR READ THROUGH."));
    Say(kLinkRefused);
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
    ForEachLine(replies, [&](std::string_view line, bool) {
        line = WithoutCr(line);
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

Outcome Session::Unreadable(const std::string& folder, const std::string& why, bool whyIsSites) {
    unreadable_ = true;
    NoteFailure(CURLE_OK, why, whyIsSites);
    // Only the site's own words stand after "THE SERVER SAID".
    PostNotice("FTP *ERROR*: THE SITE COULD NOT READ THE FOLDER " + Shown(Where(folder)) +
               " - ITS LISTING WAS NOT USED. " + (whyIsSites ? "THE SERVER SAID: " + Shown(SiteWords(why))
                                                              : "THE CLIENT FOUND " + Shown(why) + "."));
    return Outcome::Failed;
}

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
    bool parked = false;
    if (!link_) {
        link_ = TakeParked(linkKey_);
        parked = link_ != nullptr;
        // A connection that the site has spoken on or ended while it was
        // idle ("421 Timeout", a daemon killed or restarted) is let go:
        // libcurl would take what stands on it for the next answer.
        if (parked && link_->control != CURL_SOCKET_BAD) {
            pollfd p{link_->control, POLLIN, 0};
            if (::poll(&p, 1, 0) != 0) {
                Drop();
                parked = false;
            }
        }
    }
    long reply = 0;
    CURLcode rc = CURLE_OK;
    for (int attempt = 1;; ++attempt) {
        Prepare(RootUrl());
        curl_easy_setopt(Handle(), CURLOPT_NOBODY, 1L);
        rc = Perform(&reply);
        if (!WorthAnotherTry(rc)) break;
        Drop();
        // A connection of an earlier step that the site has closed
        // meanwhile is replaced at once.
        if (parked) {
            parked = false;
            --attempt;
            continue;
        }
        if (attempt >= kFtpConnectTries) break;
        const std::int64_t pause = kFtpFirstRetryPauseMs << (attempt - 1);
        const std::string refusal = LastRefusal(heard_);
        const std::string what =
            !refusal.empty() ? "THE SITE " + Shown(shownSite_) + " ANSWERED: " + Shown(SiteWords(refusal))
            : ConnectionFailureKind(rc) == FtpFailureKind::Unreachable
                ? "THE SITE " + Shown(shownSite_) + " COULD NOT BE REACHED"
                : "THE CONNECTION TO THE SITE " + Shown(shownSite_) + " WAS CLOSED BEFORE THE LOGIN";
        const std::int64_t seconds = pause / 1000;
        PostNotice("FTP WARNING: " + what + " - TRYING AGAIN IN " + std::to_string(seconds) +
                   (seconds == 1 ? " SECOND" : " SECONDS") + " (TRY " + std::to_string(attempt + 1) + " OF " +
                   std::to_string(kFtpConnectTries) + ").");
        if (!PauseUnlessStopped(pause)) {
            Say(kAborted);
            return false;
        }
    }
    if (rc == CURLE_OK) {
        char* entry = nullptr;
        curl_easy_getinfo(Handle(), CURLINFO_FTP_ENTRY_PATH, &entry);
        if (entry && entry[0] == '/') link_->entry = entry;
        remote_ = !link_->entry.empty() ? ResolveRemote("/", link_->entry) : "/";
        // What an earlier step of the run found the site to lack is not
        // asked again.
        mlsd_ = SiteAnswers(&SiteFacts::mlsd) != Answers::No;
        mdtm_ = SiteAnswers(&SiteFacts::mdtm) != Answers::No;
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
    if (LinkOnPath(path)) {
        folderFailed_ = true;
        return true;
    }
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

void Session::Close() {
    if (!connected_) {
        Say(kNotConnected);
        return;
    }
    Say("221 Goodbye.");
    Release();
}

}  // namespace plat::ftpc
