// The FTP client's transfers: get into a temporary name renamed into
// place, put to a temporary name renamed into place on the site, the local
// file held to what it was when its reading began, and the times kept.
#include "platform/shell/ftp_client_internal.h"

namespace plat::ftpc {

// A file name of get and put: a name in the current folders, never a path.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           !HasControl(name);
}

std::optional<std::int64_t> Session::ListedTime(const std::string& path) {
    Listing listing;
    if (ListNamed(path, listing) != Outcome::Ok || !listing.readable) return std::nullopt;
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const Entry& e : listing.entries) {
        if (e.folder || (e.name != name && e.name != path && listing.entries.size() != 1)) continue;
        const Stamp& s = e.stamp;
        // What the listing conversion makes of the line: the minute shown,
        // or 11:59 PM of a day shown with its year.
        const bool clock = s.timeForm || s.exact;
        std::tm tm{};
        tm.tm_year = (s.timeForm && !s.exact ? YearOfTimeForm(s) : s.year) - 1900;
        tm.tm_mon = s.month - 1;
        tm.tm_mday = s.day;
        tm.tm_hour = clock ? s.hour : 23;
        tm.tm_min = clock ? s.minute : 59;
        tm.tm_sec = 0;
        tm.tm_isdst = -1;
        const std::int64_t t = MakeLocalTime(tm);
        if (t == kNoLocalTime) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

bool Session::Get(const std::string& arg) {
    if (!CanRun(PlainName(arg)) || !FoldersGood()) return true;
    const std::string path = JoinRemote(remote_, arg);
    if (LinkOnPath(path)) return true;
    const int folder = LocalFolder();
    if (folder < 0) {
        Say(kLocalMissing);
        return true;
    }
    // From a site that gives no exact time the copy takes the time that
    // its listing shows, read before the file: a change while it arrives
    // leaves the copy older than the file, and the next run fetches it.
    if (mdtm_ && SiteAnswers(&SiteFacts::mdtm) == Answers::Unknown) {
        std::string digits;
        ExactDigits(path, digits);
    }
    const std::optional<std::int64_t> listedTime = mdtm_ ? std::nullopt : ListedTime(path);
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

    Prepare(FileUrl(path));
    curl_easy_setopt(Handle(), CURLOPT_WRITEFUNCTION, &Sink::Write);
    curl_easy_setopt(Handle(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(Handle(), CURLOPT_FILETIME, mdtm_ ? 1L : 0L);
    WatchProgress(Where(path));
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
    } else if (rc == CURLE_OK && localOk && listedTime) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(*listedTime), 0}};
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
        std::lock_guard<std::mutex> lock(Caches().mutex);
        auto site = Caches().sites.find(SiteKey());
        if (site == Caches().sites.end()) return;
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
        std::lock_guard<std::mutex> lock(Caches().mutex);
        form = Caches().sites[SiteKey()].timeForm;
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
        std::lock_guard<std::mutex> lock(Caches().mutex);
        Caches().sites[SiteKey()].timeForm = found;
    }
    if (found == TimeForm::None)
        PostNotice("FTP WARNING: THE SITE " + Shown(Where("")) +
                   " CANNOT KEEP FILE TIMES (NO MFMT, SITE UTIME OR MDTM WITH A TIME) - FILES SENT TO IT TAKE THE TIME OF THEIR "
                   "UPLOAD, AND A DATE/TIME/SIZE COMPARISON WILL SEND THEM AGAIN ON EVERY RUN.");
    return Outcome::Ok;
}

bool Session::Put(const std::string& arg) {
    if (!CanRun(PlainName(arg)) || !FoldersGood()) return true;
    // Nothing is written through a link on the site, nor put in its place.
    if (LinkOnPath(JoinRemote(remote_, arg))) return true;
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
            // What the site refused, or what became of the connection,
            // before the clean-up's own exchange.
            const std::string refusal = LastRefusal(replies);
            const CURLcode renameRc = lastRc_;
            const std::string renameError = errorBuffer_;
            removeTemporary();
            if (!refusal.empty()) {
                NoteFailure(CURLE_OK, refusal);
                PostNotice("FTP *ERROR*: THE SITE REFUSED TO RENAME THE FILE SENT INTO ITS PLACE - " +
                           Shown(Where(target)) + " IS AS IT WAS. THE SERVER SAID: " + Shown(SiteWords(refusal)));
            } else {
                // No answer came: the rename may or may not have been made.
                NoteConnectionFailure(renameRc == CURLE_OK ? CURLE_RECV_ERROR : renameRc, renameError);
                PostNotice("FTP *ERROR*: THE CONNECTION TO THE SITE WAS CLOSED WHILE THE FILE SENT WAS RENAMED INTO "
                           "ITS PLACE - WHETHER " +
                           Shown(Where(target)) + " TOOK IT IS NOT KNOWN; THE NEXT RUN COMPARES IT AGAIN.");
            }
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
        NoteFailure(CURLE_OK, StallText(), false);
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
    if (LinkOnPath(path)) return true;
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

}  // namespace plat::ftpc
