// The FTP client's listings: MLSD and LIST read into entries (what cannot
// be carried left out with a notice, what cannot be read failing the
// listing), folders walked for "dir -R", entries written in one layout.
#include "platform/shell/ftp_client_internal.h"

namespace plat::ftpc {

// Builds one ls -l style line with fixed permissions, link count, owner and group, so every
// listing comes out in one layout whatever the site sent; a folder always shows size 0. Month must
// be 1 to 12, since it indexes kMonths directly.
std::string EntryLine(const Entry& e) {
    char date[32];
    // Three date forms: a listed hour and minute give "Mar  5 14:02"; an exact stamp gives year
    // and time, "Mar  5 2019 14:02"; otherwise the year alone, padded with two blanks so it lines
    // up with the time forms.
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

// Returns 1 to 12 for a token that matches an entry of kMonths exactly (case counts), or 0;
// ReadList relies on 0 meaning "not a month".
int MonthNumber(std::string_view text) {
    for (int m = 0; m < 12; ++m)
        if (text == kMonths[m]) return m + 1;
    return 0;
}

// Whether an entry of a listing is shown: files and folders with names that
// Windows text can carry; anything else is left out with a notice.
bool Session::Keep(const std::string& folder, const std::string& name, char type) {
    if (type == 'f' && IsTemporaryName(name)) {
        // What a put that did not end left behind: no item, and gone with
        // the next put into this folder.
        std::lock_guard<std::mutex> lock(Caches().mutex);
        // The full remote path is recorded under this site's key while the shared cache is locked,
        // since other sessions use the same cache.
        Caches().sites[SiteKey()].leftovers.insert(JoinRemote(folder, name));
        return false;
    }
    // Computed before the type checks because each notice below names the entry's place.
    const std::string where = Where(JoinRemote(folder, name));
    if (type == 'l') {
        // Nothing is entered, created over or written through it later in
        // the run.
        std::lock_guard<std::mutex> lock(Caches().mutex);
        // The recorded paths are what LinkOnPath later matches a path, or any folder above it,
        // against.
        Caches().sites[SiteKey()].links.insert(JoinRemote(folder, name));
    }
    // Every kind other than file and folder is dropped here, including '?', the kind the readers
    // give to types they do not know.
    if (type != 'f' && type != 'd') {
        PostNotice(std::string("NOTE: *SKIPPED* ") +
                   (type == 'l' ? "SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: "
                                : "SPECIAL FILE - NOT LISTED AND NOT TOUCHED: ") +
                   Shown(where));
        return false;
    }
    // A name of "." or "..", or one holding '/', would name another place once joined to the
    // folder, so it is skipped like a name that cannot be carried.
    if (name == "." || name == ".." || name.find('/') != std::string::npos || !IsCarriableName(name)) {
        PostNotice("NOTE: *SKIPPED* NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: " +
                   Shown(where));
        return false;
    }
    return true;
}

// Takes a line with no blank or tab, read right after an entry, as the rest of that entry's name
// broken by a line break. Example: "type=file;size=3; a" then "b": the entry "a" is taken back and
// one notice shows ".../a" and "b". Returns false for any other line, and the caller then marks
// the listing unreadable.
bool Session::RestOfBrokenName(const std::string& line, BrokenNames& broken, Listing& listing) {
    if (!broken.afterEntry || line.empty() || line.find_first_of(" \t") != std::string::npos) return false;
    // lastKept is true only when the entry just read was pushed, so the back of the list is that
    // entry.
    if (broken.lastKept) listing.entries.pop_back();
    broken.lastKept = false;
    if (!broken.noticed)
        PostNotice("NOTE: *SKIPPED* NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: " +
                   Shown(Where(broken.lastPath) + "\n" + line));
    // afterEntry stays set, so further pieces of the same name are swallowed too, without a second
    // notice.
    broken.noticed = true;
    return true;
}

// Called for every entry line before it is pushed. A skipped entry is marked as noticed, so a
// broken rest of its name posts nothing more.
void Session::EntryRead(const std::string& folder, const std::string& name, bool kept, BrokenNames& broken) {
    broken.afterEntry = true;
    broken.lastKept = kept;
    broken.noticed = !kept;
    broken.lastPath = JoinRemote(folder, name);
}

// MLSD lines: "fact=value;fact=value; name", times in UTC.
void Session::ReadMlsd(const std::string& folder, const std::string& data, Listing& listing) {
    BrokenNames broken;
    ForEachLine(data, [&](std::string_view view, bool) {
        const std::string line(WithoutCr(view));
        // A blank line ends any broken name: the next line without a blank cannot be its rest.
        if (line.empty()) {
            broken.afterEntry = false;
            return;
        }
        // Only the first blank splits, so a name may hold blanks of its own.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            if (!RestOfBrokenName(line, broken, listing)) listing.readable = false;
            return;
        }
        // Facts are lowered, keys and values both, so "Type=File" reads as "file"; the name keeps
        // its case.
        const std::string facts = shell::Lower(line.substr(0, blank));
        const std::string name = line.substr(blank + 1);
        std::string type, size, modify;
        // Facts are split at ';'. One without '=' is ignored, and a repeated key keeps its last
        // value.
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
        // These entries are the folder itself and its parent, not items.
        if (type == "cdir" || type == "pdir") {
            broken.afterEntry = false;
            return;
        }
        char kind = type == "file" ? 'f' : type == "dir" ? 'd' : type.rfind("os.unix=s", 0) == 0 ? 'l' : '?';
        // A file needs 1 to 18 digits of size: 18 digits always fit a long long (19 digits are
        // needed to pass its maximum), so stoll cannot throw.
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
        // modify holds year, month, day, hour, minute and second as 4, 2, 2, 2, 2 and 2 digits;
        // any fraction after the 14 digits is ignored. Without them the stamp stays default.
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
    ForEachLine(data, [&](std::string_view view, bool) {
        const std::string line(WithoutCr(view));
        // Blank lines and "total N" lines are not items and end any broken name.
        if (Trim(line).empty() || line.rfind("total ", 0) == 0) {
            broken.afterEntry = false;
            return;
        }
        struct Token {
            std::size_t begin, end;
        };
        std::vector<Token> tokens;
        // Tokens keep their offsets into the line, not copies, so the name can later be cut from
        // the line with its own spacing.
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
        // Looks for a month token at k with a day at k+1, a time or year at k+2 and a digit size
        // at k-1; the first match wins. Example: "-rw-r--r-- 1 u g 1234 Mar  5 14:02 a b" gives
        // month 5 (the token "Mar"), size "1234" and name "a b".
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
        // The line must have a month, something after the time or year, and a first byte that ls
        // uses for a type; otherwise it is a broken name's rest or the listing cannot be read.
        if (month == 0 || tokens[month + 2].end >= line.size() || std::string_view("-dlcbps").find(first) ==
                                                                      std::string_view::npos) {
            if (!RestOfBrokenName(line, broken, listing)) listing.readable = false;
            return;
        }
        // The name starts one byte past the time or year, so any further leading blanks stay part
        // of the name.
        std::string name = line.substr(tokens[month + 2].end + 1);
        if (first == 'd' && (name == "." || name == "..")) {
            broken.afterEntry = false;
            return;
        }
        // Device, pipe and socket lines ('c', 'b', 'p', 's') become '?', which Keep skips with a
        // notice.
        const char kind = first == '-' ? 'f' : first == 'd' ? 'd' : first == 'l' ? 'l' : '?';
        if (kind == 'l') {
            // A link's line shows "name -> target"; the name is cut at the first " -> ".
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos) name.resize(arrow);
        }
        const std::string_view size = text(tokens[month - 1]);
        // The size is already all digits from the month search; at most 18 of them keep stoll from
        // overflowing, and folders are held to this too.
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
        // Five bytes mean "hh:mm": the year is not on the line, only month, day and time.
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
    // Only files showing a year get an exact time by MDTM; a failed MDTM leaves the listed stamp
    // as it was. Nothing is asked for a listing that will not be used.
    for (Entry& e : listing.entries)
        if (!e.folder && !e.stamp.timeForm) ExactTime(JoinRemote(folder, e.name), e.stamp);
    ListedZone(folder, listing);
}

// Sends MDTM only while the site is not known to lack it. A 500 or 502 turns it off for this
// session and is recorded for the site; any other failure, such as a missing file, leaves it on.
bool Session::ExactDigits(const std::string& path, std::string& digits) {
    if (!mdtm_) return false;
    long reply = 0;
    std::string replies;
    if (Quote("MDTM " + path, reply, &replies) != Outcome::Ok) return false;
    const std::string answer = ReplyLine(replies, "213 ");
    if (answer.empty()) {
        if (!ReplyLine(replies, "500 ").empty() || !ReplyLine(replies, "502 ").empty()) {
            mdtm_ = false;
            SiteAnswers(&SiteFacts::mdtm, Answers::No);
        }
        return false;
    }
    SiteAnswers(&SiteFacts::mdtm, Answers::Yes);
    // "213 " plus 14 digits is 18 bytes; the digits start at offset 4, and a fraction after them
    // is dropped.
    if (answer.size() < 18) return false;
    digits = answer.substr(4, 14);
    return AllDigits(digits);
}

bool Session::ExactTime(const std::string& path, Stamp& stamp) {
    std::string digits;
    if (!ExactDigits(path, digits)) return false;
    // The whole stamp is replaced, listed month and day too; the folder of the path goes to
    // MdtmSeconds with the digits.
    stamp = StampOf(MdtmSeconds(digits, RemoteFolderOf(path)));
    return true;
}

// Whether a LIST answer holds any entry line.
bool HasEntries(const std::string& data) {
    // Uses the same filter ReadList applies to blank and "total" lines.
    bool entries = false;
    ForEachLine(data, [&entries](std::string_view line, bool) {
        line = WithoutCr(line);
        if (!Trim(line).empty() && line.rfind("total ", 0) != 0) entries = true;
    });
    return entries;
}

// Sorts without regard to case, and byte order breaks ties so the result is fixed: "b", "a", "A"
// come out as "A", "a", "b".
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
    // MLSD first. Only an Unsupported answer (500, 502 or 504) falls through to LIST; a missing or
    // failed folder does not.
    if (mlsd_) {
        outcome = Fetch("MLSD " + path, data, reply);
        if (outcome == Outcome::Ok) {
            SiteAnswers(&SiteFacts::mlsd, Answers::Yes);
            ReadMlsd(path, data, listing);
        }
        if (outcome == Outcome::Unsupported) {
            mlsd_ = false;
            SiteAnswers(&SiteFacts::mlsd, Answers::No);
        }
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
        // The plain LIST is used, and "-a" dropped for the session, only when it succeeds and
        // either "-a" was refused or the plain list holds entries; a folder that is empty both
        // ways keeps "-a".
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
    // A site that supports no listing command at all is reported as a missing folder.
    if (outcome == Outcome::Unsupported) outcome = Outcome::NotFound;
    // A folder listed as holding only a folder of its own name, where no
    // such folder can be entered: the folder's own entry, not its content.
    const std::string own = path.substr(path.rfind('/') + 1);
    if (outcome == Outcome::Ok && listing.readable && !own.empty() && listing.entries.size() == 1 &&
        listing.entries[0].folder && listing.entries[0].name == own) {
        long entered = 0;
        // Entering path/own tells a real subfolder of the same name, whose listing stands, from
        // the folder's own entry; a failed exchange is passed up as it is.
        const Outcome inside = Quote("CWD " + JoinRemote(path, own), entered);
        if (inside != Outcome::Ok) return inside;
        if (entered / 100 != 2)
            return Unreadable(path, "a listing that names only the folder itself (" + own + ")", false);
    }
    SortByName(listing.entries);
    return outcome;
}

// The one item that a path names: its facts (MLST), or its listing line.
Outcome Session::ListNamed(const std::string& path, Listing& listing) {
    // The path is absolute, so a slash is always found; a top-level item gets the folder "/".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (mlsd_) {
        long reply = 0;
        std::string replies;
        const Outcome outcome = Quote("MLST " + path, reply, &replies);
        if (outcome != Outcome::Ok) return outcome;
        // A site that does not know MLST is taken to lack MLSD too, and the LIST below is used
        // instead.
        if (reply == 500 || reply == 502 || reply == 504) {
            mlsd_ = false;
            SiteAnswers(&SiteFacts::mlsd, Answers::No);
        } else if (reply / 100 != 2) {
            return Outcome::NotFound;
        } else {
            // The facts stand on the line after the last "250-" line.
            std::size_t at = replies.rfind("\n250-");
            // Example: "250-Listing /a/b", " type=file;size=3; /a/b", "250 End": the line after
            // the last "250-" line is the facts line.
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
            // The facts are re-read as a one-line MLSD answer; the blank is kept and the path's
            // last part is put in for the full path MLST gives as the name.
            ReadMlsd(folder, facts.substr(0, blank + 1) + name + "\n", listing);
            return Outcome::Ok;
        }
    }
    std::string data;
    long reply = 0;
    // LIST is given the path here instead of entering a folder.
    Outcome outcome = Fetch("LIST " + path, data, reply);
    if (outcome == Outcome::Ok) ReadList(folder, data, listing);
    if (outcome == Outcome::Unsupported) outcome = Outcome::NotFound;
    return outcome;
}

// A folder and, depth first, its subfolders, each after its "./path:" line.
Outcome Session::ListTree(const std::string& path, const std::string& relative, int depth, std::string& text) {
    // A walk deeper than kMaxListingDepth ends as unreadable.
    if (depth > kMaxListingDepth) return Outcome::Failed;
    if (StopAsked()) return Outcome::Stopped;
    // The time limit is checked before each folder of the walk, not only while data flows.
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
        return Unreadable(path, refusal.empty() ? "the folder cannot be entered" : refusal, !refusal.empty());
    }
    if (outcome != Outcome::Ok) return outcome;
    if (!listing.readable) return Outcome::Failed;
    // The top folder has no header; a subfolder gets one such as "./a/b:" after a blank line.
    if (!relative.empty()) text += "\r\n./" + relative + ":\r\n";
    for (const Entry& e : listing.entries) text += EntryLine(e);
    // The length is checked after each folder's lines are added, before its subfolders are walked.
    if (static_cast<std::int64_t>(text.size()) > ListingLimit()) return Outcome::TooLong;
    for (const Entry& e : listing.entries) {
        if (!e.folder) continue;
        const Outcome sub =
            ListTree(JoinRemote(path, e.name), relative.empty() ? e.name : relative + "/" + e.name, depth + 1, text);
        // The first failing subfolder ends the whole walk with its outcome.
        if (sub != Outcome::Ok) return sub;
    }
    return Outcome::Ok;
}

bool Session::Dir(const Line& line) {
    Say(Trim(line.text));
    const std::string arg = Argument(line.rest);
    // Nothing runs after a failed cd or lcd, or with a control byte in the argument.
    if (!CanRun(!HasControl(arg)) || !FoldersGood()) return true;
    std::string text;
    Outcome outcome;
    // CollectListing adds each fetch's bytes to listed_, so for "-R" the limit counts the whole
    // walk.
    listed_ = 0;
    tooLong_ = false;
    listingSince_ = RealMs();
    // Sets listingSince_ back to 0 on every return below.
    struct ListingEnds {
        std::int64_t& since;
        ~ListingEnds() { since = 0; }
    } ends{listingSince_};
    // Only "-R" exactly asks for a walk; any other argument names a path.
    if (arg == "-R") {
        outcome = ListTree(remote_, std::string(), 0, text);
    } else {
        Listing listing;
        // A path at or below a recorded link is refused before anything is sent.
        if (!arg.empty() && LinkOnPath(ResolveRemote(remote_, arg))) return true;
        outcome = arg.empty() ? ListFolder(remote_, listing) : ListNamed(ResolveRemote(remote_, arg), listing);
        if (outcome == Outcome::Ok && !listing.readable) {
            Say(kUnreadableListing);
            return true;
        }
        for (const Entry& e : listing.entries) text += EntryLine(e);
    }
    // Failed covers a walk too deep and a folder that could not be read.
    if (outcome == Outcome::Failed) {
        Say(kUnreadableListing);
        return true;
    }
    // The notice comes before SayFailure, which then says the listing was too long.
    if (outcome == Outcome::TooLong)
        PostNotice("FTP *ERROR*: THE LISTING OF " + Shown(Where(remote_)) + " IS LONGER THAN " +
                   std::to_string(ListingLimit()) + " BYTES - THE LISTING WAS ENDED.");
    if (outcome != Outcome::Ok) return SayFailure(outcome);
    // The listing text is written between the opening and completion replies.
    Say(kOpening);
    out_(text);
    Say(kTransferComplete);
    return true;
}

}  // namespace plat::ftpc
