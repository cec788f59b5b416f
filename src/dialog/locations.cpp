// The locations: their classification, the browse and up-one-level buttons,
// Flip and the list-only buttons.
#include "dialog/locations.h"

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "dialog/dialog_globals.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/os/drives.h"
#include "platform/ui/ui.h"

int ClassifyLocation(std::string location) {
    const std::size_t first = location.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return LOCATION_DISK;
    location = location.substr(first, location.find_last_not_of(" \t\r\n") - first + 1);
    for (const char* prefix : {"http://", "http:\\\\", "http:\\/", "http:/\\"})
        if (location.find(prefix) != std::string::npos) return LOCATION_HTTP;
    for (const char* prefix : {"ftp://", "ftp:\\\\", "ftp:\\/", "ftp:/\\"})
        if (location.find(prefix) != std::string::npos) return LOCATION_FTP;
    return LOCATION_DISK;
}

namespace {

void ShowOffDriveBox(const std::string& path, const char* field) {
    const std::string text = PrintfText(
        "%s: \"%s\" IS ON NO DRIVE OF THE DRIVE MAP ( TARVENHOLM_DRIVES ), OR HOLDS A NAME THAT A WINDOWS PATH "
        "CANNOT CARRY.\nPLEASE USE A PATH ON A MAPPED DRIVE.",
        field, path.c_str());
    plat::MessageBox(text, plat::MbButtons::Ok);
    PostLogMessage(text);
}

}  // namespace

bool RefuseOffDrivePath(const std::string& path, const char* field) {
    if (path.empty() || path.front() != '/') return false;
    ShowOffDriveBox(path, field);
    return true;
}

bool RefuseDrivelessPath(int kind, const std::string& path, const char* field) {
    if (kind != LOCATION_DISK || path.empty() || (path.size() >= 2 && path[1] == ':')) return false;
    if (!plat::CurrentFolder().empty()) return false;
    ShowOffDriveBox(path, field);
    return true;
}

namespace {

// The separators of a location of the given kind: '\' on a disk, '/' on a site.
void FitSeparators(std::string& text, int kind) {
    if (kind == LOCATION_DISK)
        ReplaceCharInString(text, '/', '\\');
    else
        ReplaceCharInString(text, '\\', '/');
}

// The parent of a location. A site's location never climbs above the site
// itself ("ftp://host"), and a root stays as it is.
void CutToParent(std::string& location, int kind) {
    if (kind == LOCATION_DISK) {
        GetParentPath(location, 0);
        return;
    }
    const std::size_t scheme = location.find("://");
    if (scheme != std::string::npos && location.find('/', scheme + 3) == std::string::npos) return;
    GetParentPath(location, 1);
}

// A folder followed by a name, with exactly one separator between them.
std::string JoinPath(const std::string& folder, std::string name, int kind) {
    const char sep = kind == LOCATION_DISK ? '\\' : '/';
    FitSeparators(name, kind);
    while (!name.empty() && name.front() == sep) name.erase(name.begin());
    if (name.empty() || folder.empty() || folder.back() == sep) return folder + name;
    return folder + sep + name;
}

const char* ModeWord(int mode) { return mode == MODE_FOLDER ? "FOLDER" : "FILE"; }

}  // namespace

void CTarvenholmDlg::BrowseLocation(bool original) {
    RunSettings& s = *g_pSettings;
    std::string& field = original ? m_original : m_copy;
    std::atomic<int>& mode = original ? s.modeOrg : s.modeCopy;
    ReadControls();
    ShowControlHelp();
    if (g_interactive == 1) {
        // Folder or file? The answer is shown by the radios and written with
        // the settings.
        AskFolderOrFile(original ? 1 : 0, &mode, std::string());
        if (original)
            RefreshOriginalModeRadios();
        else
            RefreshCopyModeRadios();
        // A folder is chosen with the folder chooser, a file with the
        // open-file dialog.
        auto choose = [&]() -> std::optional<std::string> {
            // A new COPY is the usual case: its folder may be made here, and
            // its file may be one that does not exist yet.
            if (mode.load() == MODE_FOLDER)
                return plat::Ui().ChooseFolder(original ? "ORIGINAL folder" : "COPY folder", !original);
            plat::FileDialogRequest request;
            request.title = original ? "ORIGINAL file" : "COPY file";
            request.overwritePrompt = true;
            request.mustExist = original;
            return plat::Ui().FileDialog(request);
        };
        std::optional<std::string> chosen = choose();
        if (chosen && RefuseOffDrivePath(*chosen, original ? "ORIGINAL" : "COPY")) chosen.reset();
        if (chosen) {
            m_browsePath = *chosen;
            if (original) {
                if (mode.load() == MODE_FILE)
                    OnOriginalModeFile();
                else
                    OnOriginalModeFolder();
            } else {
                if (mode.load() == MODE_FILE)
                    OnCopyModeFile();
                else
                    OnCopyModeFolder();
            }
            // The choice becomes the location.
            field = m_browsePath;
        }
    } else {
        // Where browse dialogs are not allowed, the location stays as it is.
        m_browsePath = field;
    }
    PushMembers();
}

void CTarvenholmDlg::OnBrowseOriginal() { BrowseLocation(true); }
void CTarvenholmDlg::OnBrowseCopy() { BrowseLocation(false); }

void CTarvenholmDlg::OnBrowseManifest() {
    ReadControls();
    ShowControlHelp();
    plat::FileDialogRequest request;
    request.title = "Manifest List";
    request.overwritePrompt = true;
    auto chosen = plat::Ui().FileDialog(request);
    if (!chosen || RefuseOffDrivePath(*chosen, "Manifest List")) return;
    m_browsePath = *chosen;
    m_manifestList = m_browsePath;
    PushMembers();
}

void CTarvenholmDlg::OnBrowseDelimiter() {
    ReadControls();
    ShowControlHelp();
    plat::FileDialogRequest request;
    request.title = "Manifest Delimiter File";
    request.overwritePrompt = true;
    auto chosen = plat::Ui().FileDialog(request);
    if (!chosen || RefuseOffDrivePath(*chosen, "Manifest Delimiter File")) return;
    m_browsePath = *chosen;
    m_delimiterFile = m_browsePath;
    PushMembers();
}

void CTarvenholmDlg::UpOneLevel(bool original) {
    RunSettings& s = *g_pSettings;
    std::string& field = original ? m_original : m_copy;
    ReadControls();
    ShowControlHelp();
    // Trimmed; a Linux path under no mapped drive is refused.
    TrimWhiteSpace(field);
    if (RefuseOffDrivePath(field, original ? "ORIGINAL" : "COPY")) return;
    // The kind of the location and its absolute form.
    const int kind = ClassifyLocation(field);
    if (RefuseDrivelessPath(kind, field, original ? "ORIGINAL" : "COPY")) return;
    (original ? s.originalKind : s.copyKind) = kind;
    ResolveLocationPath(kind, field);
    // Its separators, then its parent.
    FitSeparators(field, kind);
    PushMembers();
    CutToParent(field, kind);
    if (kind == LOCATION_HTTP) {
        PostLogMessage(PrintfText(original ? "Original Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE "
                                             "USE FTP FORMAT: %s AND AN FTP ADDRESS"
                                           : "Copy Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE USE "
                                             "FTP FORMAT: %s AND AN FTP ADDRESS",
                                  "ftp://"));
    }
    PushMembers();
}

void CTarvenholmDlg::OnUpOneOriginal() { UpOneLevel(true); }
void CTarvenholmDlg::OnUpOneCopy() { UpOneLevel(false); }

void CTarvenholmDlg::OnFlip() {
    RunSettings& s = *g_pSettings;
    ReadControls();
    ShowControlHelp();
    // Two blank locations have nothing to flip.
    if (m_original.empty() && m_copy.empty()) {
        plat::MessageBox("NOTHING TO FLIP: ORIGINAL and COPY are BOTH BLANK", plat::MbButtons::Ok);
        return;
    }
    if (RefuseOffDrivePath(m_original, "ORIGINAL") || RefuseOffDrivePath(m_copy, "COPY")) return;
    // Both locations classified, fitted and absolute.
    const int kO = ClassifyLocation(m_original);
    const int kC = ClassifyLocation(m_copy);
    FitSeparators(m_original, kO);
    FitSeparators(m_copy, kC);
    if (RefuseDrivelessPath(kO, m_original, "ORIGINAL") || RefuseDrivelessPath(kC, m_copy, "COPY")) return;
    ResolveLocationPath(kO, m_original);
    ResolveLocationPath(kC, m_copy);
    PushMembers();
    // The locations as they stand before the flip.
    std::string O = m_original;
    std::string C = m_copy;
    // The modes of both sides, asked for in prompt mode.
    AskFolderOrFile(1, &s.modeOrg, std::string());
    AskFolderOrFile(0, &s.modeCopy, std::string());
    RefreshRadioGroups();
    // The flipped locations: equal modes exchange the locations; a file
    // moves to the other side's folder, whose own folder becomes the
    // other location; with a blank side the modes change places too.
    std::string newOriginal, newCopy;
    bool modesExchanged = false;
    auto exchangeModes = [&s] {
        const int original = s.modeOrg.load();
        s.modeOrg = s.modeCopy.load();
        s.modeCopy = original;
    };
    const int modeO = s.modeOrg.load();
    const int modeC = s.modeCopy.load();
    if (!O.empty() && !C.empty() && modeO == modeC) {
        newOriginal = C;
        newCopy = O;
    } else if (!O.empty() && !C.empty() && modeO == MODE_FILE) {
        // The file moves to the other side: its folder becomes the COPY.
        std::string folder = O;
        CutToParent(folder, kO);
        newOriginal = JoinPath(C, O.substr(std::min(folder.size(), O.size())), kC);
        newCopy = folder;
    } else if (!O.empty() && !C.empty()) {
        std::string folder = C;
        CutToParent(folder, kC);
        newOriginal = folder;
        newCopy = JoinPath(O, C.substr(std::min(folder.size(), C.size())), kO);
    } else {
        exchangeModes();
        modesExchanged = true;
        newOriginal = C;
        newCopy = O;
    }
    // The flip is asked for.
    const std::string question = "You are about to FLIP...\n\nORIGINAL " + std::string(ModeWord(s.modeOrg.load())) +
                                 " to:\n\n" + (newOriginal.empty() ? "{Blank}" : newOriginal) + "\n\nCOPY " +
                                 ModeWord(s.modeCopy.load()) + " to:\n\n" + (newCopy.empty() ? "{Blank}" : newCopy) +
                                 "\n\nAre you sure?";
    if (plat::MessageBox(question, plat::MbButtons::YesNo) == plat::IDYES) {
        m_original = newOriginal;
        m_copy = newCopy;
        s.originalKind = kC;
        s.copyKind = kO;
        PushMembers();
        RefreshRadioGroups();
        plat::MessageBox("FLIPPING Completed Successfully!\n\nPlease Verify ORIGINAL and COPY Fields,\nas well as Their "
                         "MODES,\nbefore Clicking START BUTTON.\n\nNOTE: Should you be using FTP,\nthere are permissions "
                         "considerations\nthat may need to be addressed before using FLIP.",
                         plat::MbButtons::Ok);
        return;
    }
    // Refused: the modes go back as they were.
    if (modesExchanged) exchangeModes();
    plat::MessageBox("FLIPPING Aborted!\n\nORIGINAL and COPY Fields NOT Changed.", plat::MbButtons::Ok);
}

void CTarvenholmDlg::OnListOriginal() {
    g_pSettings->listOriginalOnly = 1;
    OnStart();
}

void CTarvenholmDlg::OnListCopy() {
    g_pSettings->listCopyOnly = 1;
    OnStart();
}
