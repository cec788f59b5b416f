// What a pass of the engine shares with the FTP routines that it runs: the
// paths of its work files, the size of its list buffers and the address of
// the settings that its run thread was given. The engine sets them at the
// set-up of every pass; the listing conversion and the transfer progress
// monitor read them.
#pragma once

#include <string>

struct RunSettings;

// The work files of a pass, all in the log folder; built anew at every set-up.
struct WorkFilePaths {
    std::string listOrg;          // tarvenholm_file_list_org.txt
    std::string listOrgFtp;       // tarvenholm_file_list_org_ftp.txt
    std::string listCopy;         // tarvenholm_file_list_copy.txt
    std::string listCopyFtp;      // tarvenholm_file_list_copy_ftp.txt
    std::string ftpBatch;         // tarvenholm_file_ftp_batch.txt
    std::string ftpBatchOut;      // tarvenholm_file_ftp_batch_out.txt
    std::string ftpProg;          // tarvenholm_file_ftp_prog.txt
    std::string ftpProgOut;       // tarvenholm_file_ftp_prog_out.txt
    std::string ftpProgOutFtp;    // tarvenholm_file_ftp_prog_out_ftp.txt
    std::string manifestUnsorted; // tarvenholm_file_manifest_list_unsorted.txt
    std::string manifestSorted;   // tarvenholm_file_manifest_list.txt
    std::string manifestLost;     // tarvenholm_file_manifest_list_lost.txt
    std::string translationList;  // tarvenholm_file_translation_list.txt
};

// The instances, members of the core's record (core/core_state.h):
// g_workFiles, the work files of the pass; ListBufferSize, the size of each
// list buffer: three times bufSize x 65,536, set at every set-up (0 before
// the first); g_ppSettings, the run thread's parameter: the address of
// g_pSettings (null while no pass runs in this process).
