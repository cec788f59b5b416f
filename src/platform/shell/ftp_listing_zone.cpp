// The times of an FTP site: the zone its LIST times are in and the zone
// of its MDTM times, each found once per run, so that every listed time is
// turned into a local one exactly once.
#include "platform/shell/ftp_client_internal.h"

namespace plat::ftpc {

// "YYYYMMDDHHMMSS" of a time in UTC; empty when it cannot be shown.
std::string UtcDigits(std::int64_t seconds) {
    std::tm utc{};
    if (!GmTime(seconds, utc)) return std::string();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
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
    char text[48];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", zone < 0 ? '-' : '+', static_cast<long long>(a / 3600),
                  static_cast<long long>(a % 3600 / 60));
    return text;
}

void Session::StoreMdtmZone(std::int64_t zone) {
    std::lock_guard<std::mutex> lock(Caches().mutex);
    Caches().sites[SiteKey()].mdtmZone = zone;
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
        std::lock_guard<std::mutex> lock(Caches().mutex);
        const std::int64_t zone = Caches().sites[SiteKey()].mdtmZone;
        if (zone != kZoneUnknown) return zone;
    }
    // A site that lists MLSD keeps to the standard's UTC.
    if (SiteAnswers(&SiteFacts::mlsd) == Answers::Yes) {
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
            std::lock_guard<std::mutex> lock(Caches().mutex);
            return Caches().sites[SiteKey()].mdtmZone;
        }
    }
    // A run that only reads the site takes its MDTM times in UTC, as the
    // standard has them: the zone of its listed times is told against them
    // (ListedZone), and only where that cannot be told are its times said
    // to be untrustworthy.
    StoreMdtmZone(0);
    return 0;
}

std::int64_t Session::MdtmSeconds(const std::string& digits, const std::string& folder) {
    return DigitsSeconds(digits) - MdtmZone(folder);
}

void Session::ListedZone(const std::string& folder, Listing& listing) {
    std::int64_t zone = kZoneUnknown;
    bool tried = false;
    {
        std::lock_guard<std::mutex> lock(Caches().mutex);
        const SiteFacts& facts = Caches().sites[SiteKey()];
        zone = facts.listedZone;
        tried = facts.listedZoneTried;
    }
    if (!tried) {
        // A file of the first listing that shows a listed time: its exact
        // time (MDTM) tells the zone of the listed ones. A file that the
        // site gives no exact time for is passed over, up to a few.
        constexpr int kSamples = 3;
        int asked = 0;
        bool exactGiven = false;
        for (const Entry& e : listing.entries) {
            if (e.folder || !e.stamp.listed) continue;
            if (++asked > kSamples || !mdtm_) break;
            std::string digits;
            if (!ExactDigits(JoinRemote(folder, e.name), digits)) continue;
            exactGiven = true;
            const std::int64_t exact = MdtmSeconds(digits, folder);
            const Stamp& s = e.stamp;
            // The listed time in the year of the exact one (or the next or
            // last, across a new year).
            const int year = std::stoi(digits.substr(0, 4));
            std::int64_t listed = UtcSeconds(year, s.month, s.day, s.hour, s.minute, 0);
            if (listed - exact > 183 * 86400LL) listed = UtcSeconds(year - 1, s.month, s.day, s.hour, s.minute, 0);
            if (exact - listed > 183 * 86400LL) listed = UtcSeconds(year + 1, s.month, s.day, s.hour, s.minute, 0);
            // The listing shows minutes: the exact time's seconds fall off.
            zone = ZoneOfShift(listed - (exact - ((exact % 60) + 60) % 60), 0);
            break;
        }
        if (asked == 0) return;
        {
            std::lock_guard<std::mutex> lock(Caches().mutex);
            SiteFacts& facts = Caches().sites[SiteKey()];
            facts.listedZone = zone;
            facts.listedZoneTried = true;
        }
        // Said once in the run: the listed times stand as they are shown.
        if (zone == kZoneUnknown)
            PostNotice("FTP WARNING: THE FILE TIMES OF THE SITE " + Shown(Where("")) +
                       " CANNOT BE TRUSTED TO THE HOUR - THE ZONE OF THE TIMES ITS LISTING SHOWS CANNOT BE TOLD, " +
                       (exactGiven ? "AS ITS EXACT TIMES (MDTM) ARE NO WHOLE ZONE OFFSET FROM THEM"
                                   : "AS THE SITE GIVES NO EXACT TIME (MDTM) TO TELL IT BY") +
                       ". THEY ARE TAKEN AS LOCAL TIMES.");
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

}  // namespace plat::ftpc
