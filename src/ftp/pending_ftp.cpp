// Provisional: replaced by the FTP access phase (transfer runs and listing
// conversion), whose engineer deletes this file. Until then every FTP run
// fails with a clear report that FTP is not built yet, and no listing is
// converted.
#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/settings.h"
#include "ftp/ftp_listing.h"
#include "ftp/ftp_transfer.h"

std::atomic<int> g_remoteFolderCreated{0};
std::atomic<int> g_remoteFileExists{0};

void ResetFtpNestingDepth() {}

void ClearFtpTranscriptSlots() {}

int RunFtpTransfer(FtpJob job) {
    if (job.resetFlags != 0) {
        g_remoteFolderCreated = 0;
        g_remoteFileExists = 0;
    }
    const std::string text = "FTP *ERROR*: FTP ACCESS IS NOT AVAILABLE IN THIS BUILD YET - NOTHING WAS SENT TO " + job.site;
    if (job.settings != nullptr)
        ReportStatus(*job.settings, text);
    else
        PostLogMessage(text);
    return -1;
}

int ConvertFtpListing(RunSettings*, int, const std::string&, const std::string&, const std::string&) { return -1; }
