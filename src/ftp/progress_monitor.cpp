#include "ftp/progress_monitor.h"

#include <cstdlib>
#include <exception>

#include "core/boxes.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "core/core_state.h"
#include "core/work_files.h"
#include "ftp/ftp_listing.h"
#include "ftp/ftp_transfer.h"
#include "platform/os/file.h"
#include "platform/shell/ftp_client.h"
#include "platform/ui/messages.h"
#include "platform/os/threads.h"

ProgressJob g_progressJob;
std::atomic<ProgressJob*> g_progressJobCell{nullptr};

namespace {

constexpr std::size_t kSizeColumn = 21;
constexpr std::size_t kSizeWidth = 17;
constexpr std::size_t kMaxLine = 8134;

bool ShuttingDown() { return ShutdownFlag.load() == 1; }

// The client's own count of the bytes moved, where it runs in this process:
// the file grows under a temporary name until it is whole.
bool MeasureByClient(const ProgressJob& job, std::int64_t& size) {
    std::string name;
    std::int64_t bytes = 0;
    if (!plat::RunningFtpTransfer(name, bytes) || name != job.fileName) return false;
    size = bytes;
    return true;
}

// The size of the file being written on this machine, read through the
// file system; nothing when it is not (yet) there.
bool MeasureLocal(const ProgressJob& job, std::int64_t& size) {
    if (MeasureByClient(job, size)) return true;
    const plat::FileStatus status = plat::GetFileStatus(job.localFolder + "\\" + job.fileName);
    if (!status.exists || status.isFolder || status.isSymlink) return false;
    size = status.size;
    return true;
}

// The size of the file on the site, from a listing of that one file.
bool MeasureRemote(const ProgressJob& job, std::int64_t& size) {
    if (MeasureByClient(job, size)) return true;
    FtpJob listing;
    listing.settings = job.settings;
    listing.direction = 0;
    listing.scriptFile = g_workFiles.ftpProg;
    listing.outputFile = g_workFiles.ftpProgOutFtp;
    listing.site = job.site;
    listing.remoteFolder = job.remoteFolder;
    listing.localFolder = job.localFolder;
    listing.action = FTP_DIR;
    listing.object = job.fileName;
    listing.size = job.size;
    listing.action2 = FTP_NO_ACTION;
    listing.resetFlags = 1;
    if (RunFtpTransfer(listing) != RESULT_OK) return false;
    size = GetListedFileSize(job.settings, job.direction, job.localFolder, g_workFiles.ftpProgOutFtp, job.fileName, 1);
    return true;
}

}  // namespace

int ProgressMonitorThread(std::atomic<ProgressJob*>* cell) {
    plat::LowerThreadPriority();
    // Nothing to watch: no job, no run, or a file too small to need it.
    ProgressJob* job = cell ? cell->load() : nullptr;
    if (!job || !job->settings || job->size < kProgressThreshold || !g_ppSettings || !*g_ppSettings) return 0;
    RunSettings& settings = *job->settings;
    // A measure every 30 seconds until the file is there, or nearly.
    std::int64_t current = 0;
    while (current < job->size) {
        try {
            // The transfer's end, or a stop, ends the watch at once.
            if (ShuttingDown()) break;
            if (WaitWithCancel(0, 30, 1) == WAIT_CANCELLED || ShuttingDown()) break;
            // A measure that fails keeps the last size.
            std::int64_t measured = 0;
            if (job->direction == 1 ? MeasureLocal(*job, measured) : MeasureRemote(*job, measured)) current = measured;
            if (ShuttingDown()) break;
            // Only a new percentage is shown.
            if (job->size > 0) {
                const int percent = static_cast<int>(current * 100 / job->size);
                if (percent != settings.progressValues[0].load()) {
                    settings.progressValues[0] = percent;
                    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
                    if (ShuttingDown()) break;
                }
            }
            // Less than the threshold to come: not worth another measure.
            if (job->size - current < kProgressThreshold) break;
        } catch (const std::exception&) {
            // A cycle that failed is followed by the next, unless the
            // transfer has ended.
            if (ShuttingDown()) break;
        }
    }
    // The measures leave no file of their own behind.
    return 0;
}

std::int64_t GetListedFileSize(RunSettings* settings, int side, const std::string& remoteBase,
                               const std::string& transcriptFile, const std::string& fileName, int fromFtp) {
    // A remote measure's listing is converted first; its result does not
    // matter (a failed conversion leaves the list file empty or as it was).
    if (fromFtp != 0) (void)ConvertFtpListing(settings, side, remoteBase, transcriptFile, g_workFiles.ftpProgOut);
    // A list file that cannot be read gives 0.
    std::string text;
    try {
        plat::File file(g_workFiles.ftpProgOut, plat::File::modeRead | plat::File::shareDenyNone | plat::File::ownWorkFile);
        char buffer[65536];
        for (;;) {
            const std::size_t n = file.Read(buffer, sizeof buffer);
            if (n == 0) break;
            text.append(buffer, n);
        }
    } catch (const std::exception&) {
        return 0;
    }
    // The first place the name stands decides, whatever line holds it.
    const std::size_t found = fileName.empty() ? std::string::npos : text.find(fileName);
    if (found == std::string::npos) return 0;
    // The line that holds it.
    const std::size_t before = text.find_last_of("\r\n", found);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    std::size_t end = text.find_first_of("\r\n", found);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, std::min(end - start, kMaxLine));
    // Its size column, without the commas; a folder's "<DIR>" reads as 0.
    if (line.size() <= kSizeColumn) return 0;
    std::string field = line.substr(kSizeColumn, kSizeWidth);
    RemoveThousandsCommas(field, TEXT_BUFFER_SIZE);
    return std::strtoll(field.c_str(), nullptr, 10);
}
