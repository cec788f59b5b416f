// The help texts of the controls and the routine that shows them.
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "dialog/control_table.h"
#include "dialog/dialog_globals.h"
#include "dialog/tarvenholm_dlg.h"

// Builds one help text at compile time by joining adjacent literals, so TITLE and SIDE must be
// string literals. For example, LOCATION_FIELD_TEXT("COPY FIELD", "COPY") gives "COPY FIELD: This
// Field is for Entering Path and Filename of COPY Folder, File, or File Wildcard ...".
#define LOCATION_FIELD_TEXT(TITLE, SIDE)                                                                       \
    TITLE ": This Field is for Entering Path and Filename of " SIDE                                            \
          " Folder, File, or File Wildcard for Processing.  You may alternatively use the Browse (...) and Up " \
          "One ( <-- ) buttons to the right."
// Joined the same way onto the texts of the four conversion check boxes. The two leading blanks
// set it off from the sentence before, as between the other sentences of the table.
#define UPDATE_CONTROL_TAIL "  This is an UPDATE Control and CANNOT be used with COMPARE DT/TM/SIZE Checkbox."
// SIDE_STARRED goes into the title and SIDE into the body, so this one macro gives both the
// ORIGINAL and the COPY entries, at indexes 22 and 23.
#define PARSE_SCRIPT_TEXT(SIDE_STARRED, SIDE)                                                                      \
    "PARSE " SIDE_STARRED " COMMAND WINDOW SCRIPT: This Checkbox is for PARSING an EXISTING COMMAND WINDOW "       \
    "DIRECTORY SCRIPT specified in the " SIDE " Field IN PLACE of a Folder or File Specification to Process.  "     \
    "The File can be generated from a Command Window (CMD.EXE) with the \"dir\" Command REDIRECTED to a File with " \
    "the redirect ( > ) Symbol.  Wildcard ( * ) character and subdirectory parameter ( /s ) are very helpful in "   \
    "generating the File."
// RELATION carries its own article and preposition, for example "a *NEWER DATE* than". That way
// the one sentence reads right for each of the six criteria, at indexes 52 to 57.
#define CRITERION_TEXT(WORD, RELATION)                                                                         \
    "*" WORD "* RADIO BUTTON: This Radio Button informs the program that the UPDATE - ONLY WHEN *UPDATE* IS " \
    "CHECKED - will ONLY Occur when the ORIGINAL is " RELATION " the COPY."
// Expands to three comma-separated initializers, not one, so each use fills three entries. Those
// are the Folder, File and Prompt texts: 46 to 48 for ORIGINAL and 49 to 51 for COPY, in the order
// of those radios in ControlIdTable.
#define MODE_TEXTS(SIDE_STARRED, SIDE)                                                                             \
    "*FOLDER* MODE FOR " SIDE_STARRED " RADIO BUTTON: This Radio Button informs the program that the " SIDE         \
    " Field specifies a FOLDER.",                                                                                  \
        "*FILE* MODE FOR " SIDE_STARRED " RADIO BUTTON: This Radio Button informs the program that the " SIDE       \
        " Field specifies a FILE or a FILE WILDCARD (using the Star ( * ) Character).",                            \
        "*PROMPT* MODE FOR " SIDE_STARRED " RADIO BUTTON: This Radio Button informs the program that the Operator " \
        "will be PROMPTED whether the " SIDE " Field specifies a FOLDER or a FILE."

// Entry i is the help of ControlIdTable entry i, so both arrays must keep the same order.
// CONTROL_COUNT fixes the size: an initializer with more entries does not compile, and one with
// fewer leaves null pointers at the end.
const std::array<const char*, CONTROL_COUNT> ControlHelpTable = {
    // 0 to 7: the fields.
    LOCATION_FIELD_TEXT("ORIGINAL FIELD", "ORIGINAL"),
    LOCATION_FIELD_TEXT("COPY FIELD", "COPY"),
    "STATUS FIELD: This Field Shows Current Status of Processing as well as Error Messages.",
    "ORIGINAL DATE/TIME/SIZE STATUS FIELD: This Read-Only Field Shows ERROR Information when a Control could NOT "
    "be Updated or a Configuration could NOT be Saved.",
    "COPY DATE/TIME/SIZE STATUS FIELD: This Read-Only Field Shows ERROR Information when a Configuration could NOT "
    "be Saved.",
    "BUFFER SIZE FIELD: This Field is for Entering the Size of the Memory Buffers used for the Directory Listings "
    "and the File Comparisons.  Larger Values allow Longer Listings and Faster Comparisons, Smaller Values use Less "
    "Memory.  The Default Value is 100.",
    "MANIFEST LIST FIELD: This Field is for Entering Path and Filename of the MANIFEST LIST File.  ONLY the "
    "ORIGINAL Files Named in the List are Processed.  Check the USE MANIFEST LIST Checkbox to Enable this Field.",
    "MANIFEST DELIMITER FILE FIELD: This Field is for Entering Path and Filename of the MANIFEST DELIMITER File.  "
    "Its Contents are the Text that Marks each File Name in the MANIFEST LIST: the Rest of every Line holding the "
    "Text is taken as a File Name, so that the Names can be Cut out of ANY Text.",
    // 8 to 27: the check boxes.
    "ADD CHECKBOX: This Checkbox is for ADDING the ORIGINAL Files and Folders that are MISSING in the COPY.  "
    "Checking it will MODIFY the COPY.",
    "UPDATE CHECKBOX: This Checkbox is for UPDATING the COPY Files that are DIFFERENT from their ORIGINAL Files.  "
    "The OLD COPY File is first moved into the PRUNE RECYCLE FOLDER.  Checking it will MODIFY the COPY.",
    "PRUNE CHECKBOX: This Checkbox is for PRUNING (DELETING) the COPY Files and Folders that do NOT EXIST in the "
    "ORIGINAL.  Pruned Items are first moved into the PRUNE RECYCLE FOLDER.  PRUNE requires the PRUNE CHECKING "
    "Checkbox, which is Checked with it.",
    "PRUNE CHECKING CHECKBOX: This Checkbox is for CHECKING, in a Second Pass after the Comparison, which COPY "
    "Files and Folders do NOT EXIST in the ORIGINAL.  Without the PRUNE Checkbox they are ONLY Reported.",
    "BINARY COMPLETE CHECKBOX: This Checkbox is for COMPLETING a COPY File contents that DIFFERS from the "
    "ORIGINAL.  The Process is done BINARILY (byte by byte) and starts at the point where the Difference was Found "
    "in the File (between ORIGINAL and COPY).  This is an UPDATE Control and CANNOT be used with COMPARE DT/TM/SIZE "
    "Checkbox.",
    "FORCE CUT CHECKBOX: This Checkbox is for FORCING the CUT ( delete of OLD FILE ) during an UPDATE, CUT, *OR* "
    "PRUNE to a COPY File that is determined for UPDATE, but could NOT be Processed on the first attempt because "
    "the File was READ-ONLY, HIDDEN, or LOCKED.",
    "CSV TO PHP CONVERSION CHECKBOX: This Checkbox is for CONVERTING Tab-Separated Table Files with the .CSV "
    "Extension into PHP Array Files beside the COPY File." UPDATE_CONTROL_TAIL,
    "LOT TO FRQ CONVERSION CHECKBOX: This Checkbox is for CONVERTING a Text File of LOTTERY RESULTS, given the .LOT "
    "Extension, into a NUMBER-FREQUENCY File with the .FRQ Extension beside the COPY File, for use with a separate "
    "Lottery Program." UPDATE_CONTROL_TAIL,
    "EML TO CSV CONVERSION CHECKBOX: This Checkbox is for EXTRACTING the EMAIL ADDRESSES of E-Mail Export Files "
    "with the .EML Extension into a Tab-Separated List File with the .CSV Extension beside the COPY "
    "File." UPDATE_CONTROL_TAIL,
    "FMT TO CSV CONVERSION CHECKBOX: This Checkbox is for EXTRACTING the FORMATTED KEY FIELDS (such as Phone "
    "Numbers) of Text Export Files with the .FMT Extension into a Tab-Separated List File with the .CSV Extension "
    "beside the COPY File." UPDATE_CONTROL_TAIL,
    "RENAME CHECKBOX: This Checkbox is for RENAMING the COPY Files during an UPDATE.  This is an UPDATE Control.",
    "REGISTER DLLs CHECKBOX: This Checkbox is for REGISTERING the DLL Files that were ADDED or UPDATED in the COPY.",
    "INCLUDE SUBDIRECTORIES CHECKBOX: This Checkbox is for Processing ALL SUBFOLDERS (SUBDIRECTORIES) of the "
    "ORIGINAL and the COPY as well.  Without it, ONLY the Items directly in the Folders are Processed.",
    "IGNORE ALL MESSAGES CHECKBOX: This Checkbox is for IGNORING AND ACCEPTING the CURRENT AND ALL FUTURE "
    "INFORMATION, WARNING, and ERROR MESSAGE WINDOWS displayed during the current Processing Run.  This is useful "
    "to check when you are comfortable that your Processing Request is working correctly or when automating for "
    "NON-STOP START and END situations.  (Again, you need to be comfortable about the processing.)  The Checkbox is "
    "always ACTIVE, and can be UNCHECKED during Processing in order to STOP on the Next Message.  After the Run, "
    "the Checkbox is RESET.",
    PARSE_SCRIPT_TEXT("*ORIGINAL*", "ORIGINAL"),
    PARSE_SCRIPT_TEXT("*COPY*", "COPY"),
    "DATE/TIME/SIZE CHECKBOX: This Checkbox is for Setting the Processing Analyzation to DATE/TIME/SIZE COMPARISON "
    "instead of the Default BINARY COMPARISON Type.  This is the Recommended and more Efficient way of COMPARING "
    "Folders and Files when BYTE by BYTE or BINARY COMPARISON is NOT NECESSARY.  It is Recommended, you LEAVE this "
    "Checkbox UNCHECKED for COMPARING DVD/CD BURN RECORDINGS as DATE/TIME/SIZE may MATCH but a BYTE or more of the "
    "CONTENTS may be CORRUPT (Differ).",
    "USE MANIFEST LIST CHECKBOX: This Checkbox is for Processing ONLY the ORIGINAL Files Named in the MANIFEST "
    "LIST File.  Checking it Enables the MANIFEST LIST and MANIFEST DELIMITER FILE Fields and their Browse Buttons.",
    "USE TRANSLATION FILE CHECKBOX: This Checkbox is for Notifying the program that the MANIFEST List File is a "
    "Tarvenholm TRANSLATION FILE. (The Latter File, also known as the X-File, is always generated during a "
    "previous Processing Run or can be created manually.)",
    "RESUME CHECKBOX: This Checkbox is for Resuming the program when it has been interrupted in the middle of "
    "processing.  Check this box before clicking Start Button to Resume.  If Resume Checkbox is disabled, no "
    "Resume Information exists for Resuming.  WARNING: You SHOULD USE the same program Configuration.  Different "
    "Configuration Information can result in Side Effects.",
    // 28 to 45: the push buttons.
    "START BUTTON: This Button STARTs the Processing of the ORIGINAL and the COPY with the Current Settings.  When "
    "the RESUME Checkbox is Checked, the Button reads RESUME and Continues the Interrupted Processing.",
    "GET *ORIGINAL* DIRECTORY BUTTON: This Button writes the DIRECTORY LISTING of the ORIGINAL into the Log File "
    "without Comparing or Changing anything.",
    "GET *COPY* DIRECTORY BUTTON: This Button writes the DIRECTORY LISTING of the COPY into the Log File without "
    "Comparing or Changing anything.",
    "FLIP BUTTON: This Button FLIPs the ORIGINAL Field with the COPY Field to Assist in Sync operations or whenever "
    "the need to reverse the flow of the update.  FOLDER and FILE radio buttons as well as File Wildcarding Do "
    "affect how the FLIP operation is Processed.  You should check the ORIGINAL and COPY Fields as well as Their "
    "MODES before and after FLIPPING for desired accuracy before clicking START BUTTON.  There may be permissions "
    "considerations for FLIPPING with an FTP Site address, so prepare your permissions before hand.",
    "STOP/END BUTTON: This Button STOPs the Processing when it has been started or ENDs the program.",
    "BROWSE FOR *ORIGINAL* BUTTON: This Button Opens a File Dialog for Choosing the ORIGINAL Folder or File.  In "
    "PROMPT Mode you are first asked whether a FOLDER or a FILE is wanted.",
    "BROWSE FOR *COPY*: BUTTON: This Button Opens a File Dialog for Choosing the COPY Folder or File.  In PROMPT "
    "Mode you are first asked whether a FOLDER or a FILE is wanted.",
    "\"UP ONE\" FOR *ORIGINAL* BUTTON: This Button Moves the ORIGINAL Field UP ONE Folder Level, to the Parent "
    "Folder of its Current Path.  It Stops at the Drive or FTP Site Root.",
    "\"UP ONE\" FOR *COPY* BUTTON: This Button Moves the COPY Field UP ONE Folder Level, to the Parent Folder of "
    "its Current Path.  It Stops at the Drive or FTP Site Root.",
    "FIND AND REPLACE BUTTON: This Button is Reserved for FINDING AND REPLACING Text in the Processed Files.",
    "BROWSE FOR *MANIFEST LIST* BUTTON: This Button Opens a File Dialog for Choosing the MANIFEST LIST File.",
    "BROWSE FOR MANIFEST *DELIMITER* FILE BUTTON: This Button Opens a File Dialog for Choosing the MANIFEST "
    "DELIMITER File.",
    "SAVE CFG BUTTON: This Button SAVEs the Current Settings as a Command Window Batch File (.cmd) that Starts the "
    "program again with the same Settings in the Command Line Format.",
    "CLEAR BUTTON: This Button CLEARs all Fields and Checkboxes and Restores the Default Settings.",
    "OPTIONS BUTTON: This Button is Reserved for Further OPTIONS.",
    "OPEN... BUTTON: This Button Opens a File Dialog for Choosing a Log File or a Command Window Batch File and "
    "Displays it with the Chosen EDITOR.",
    "LAST LOG BUTTON: This Button Displays the CURRENT Log File with the Chosen EDITOR.",
    "EMPTY PRUNE RECYCLE BIN BUTTON: This Button EMPTIES the PRUNE RECYCLE FOLDER, which holds the Pruned Items "
    "and the OLD Versions of the Updated Files.  WARNING: Emptied Items CANNOT be Recovered.",
    // 46 to 60: the radio buttons.
    MODE_TEXTS("*ORIGINAL*", "ORIGINAL"),
    MODE_TEXTS("*COPY*", "COPY"),
    CRITERION_TEXT("DIFFERENT", "*DIFFERENT* from"),
    CRITERION_TEXT("NEWER DATE", "a *NEWER DATE* than"),
    CRITERION_TEXT("OLDER DATE", "an *OLDER DATE* than"),
    CRITERION_TEXT("DIFFERENT SIZE", "a *DIFFERENT SIZE* than"),
    CRITERION_TEXT("LARGER SIZE", "a *LARGER SIZE* than"),
    CRITERION_TEXT("SMALLER SIZE", "a *SMALLER SIZE* than"),
    "\"BEARLITA\" RADIO BUTTON: This Radio Button selects the Third-Party Program called \"BearLita\" - Originally "
    "\"BareTail\" - as the EDITOR for Opening Log Files and Command Window Batch Files.",
    "\"CONTEXT\" RADIO BUTTON: This Radio Button selects the Third-Party Program called \"ConText\" as the EDITOR "
    "for Opening Log Files and Command Window Batch Files.",
    "\"NOTEPAD\" RATIO BUTTON: This Radio Button selects the Program called \"Notepad\" - or the Custom Editor "
    "given on the Command Line in its place - as the EDITOR for Opening Log Files and Command Window Batch Files.",
};

namespace {

// What IndexOfControl gives for a control that is not in the table.
constexpr int kNotInTable = -1;

// A linear search over the 61 ids that returns the first matching index. An id of 0, which labels
// and group boxes carry, never matches, so it gives kNotInTable.
int IndexOfControl(const std::array<int, CONTROL_COUNT>& controls, int id) {
    for (int i = 0; i < CONTROL_COUNT; ++i)
        if (controls[static_cast<std::size_t>(i)] == id && id != 0) return i;
    return kNotInTable;
}

// The text for a focused control that has no entry. It names the control id, because there is no
// index to give.
std::string NotFoundText(int id) {
    return PrintfText("ERROR: Control ID: %d NOT FOUND for Displaying Tool Tip!", id);
}

}  // namespace

// Shows the help text of the focused control in the status line and logs every click. One index
// picks the text, and the log lines report that index, not the id: clicking Start (id 1, entry 28)
// logs "*CONTROL* 28". There are four outcomes. An id outside the table is reported as an error.
// With help off or the dialog busy, the status is emptied. The status field shows its own help
// only outside a run. Any other control shows its text.
void CTarvenholmDlg::ShowControlHelp(int usedControl) {
    RunSettings& s = *g_pSettings;
    ReadControls();
    // The focused control, or else the one just used.
    const int focused = Controls().Focus() != 0 ? Controls().Focus() : usedControl;
    // With no main window, or no control to name, nothing is shown or logged.
    if (s.mainWindow == 0 || focused == 0) return;
    // The search runs over m_controls, and ControlHelpTable is indexed by the result, so the two
    // must hold the same order.
    const int i = IndexOfControl(m_controls, focused);
    // A control outside the table is reported.
    if (i == kNotInTable) {
        // The error text goes to the status line, to the dialog's status member and to the log,
        // and no help text follows.
        const std::string text = NotFoundText(focused);
        s.SetStatusLine(1, text);
        m_status = text;
        PostLogMessage(text);
        PushMembers();
        return;
    }
    // Here i lies in 0 to 60, so the lookup stays inside the table.
    const char* help = ControlHelpTable[static_cast<std::size_t>(i)];
    std::string line;
    if (g_helpMessages == 0 || g_uiBusy == 1) {
        // With help messages off, or while the run keeps the dialog busy, the
        // status is emptied and the log says which help was not shown.
        s.SetStatusLine(1, std::string());
        m_status.clear();
        PushMembers();
        // The log still names the index and the text that would have been shown, so the click
        // leaves a trace even when the status stays empty.
        line = PrintfText(
            "*CONTROL* %d was just Clicked.  Possibly due to Help settings, the following Tool Tip was NOT shown: %s", i,
            help);
    } else if (i == STATUS_CONTROL_INDEX) {
        // The status field shows no help of its own: during a run it keeps the
        // run's status.
        if (g_runActive) {
            // The run's own status line is copied into the member and the status line is left
            // unchanged; this branch calls no PushMembers.
            m_status = s.StatusLine(1);
        } else {
            s.SetStatusLine(1, help);
            m_status = help;
            PushMembers();
        }
        // In this branch i equals STATUS_CONTROL_INDEX (2), so the number logged is the index of
        // the control clicked.
        line = PrintfText("*CONTROL* %d was just Clicked.  This is the Status Field Control.  No Tool Tip shown.",
                          STATUS_CONTROL_INDEX);
    } else {
        // Any other control shows its help text in the status.
        s.SetStatusLine(1, help);
        // The status line and m_status get the same text and PushMembers follows, as in each
        // branch that changes the status.
        m_status = help;
        PushMembers();
        line = PrintfText("*CONTROL* %d was just Clicked.  The following Tool Tip was shown: %s", i, help);
    }
    // Every click is logged.
    PostLogMessage(line);
}

// Runs when an edit loses the focus and shows no help text of its own. It empties the status when
// help is off or the dialog is busy. It reports a focused control outside the table the same way
// ShowControlHelp does. Otherwise it leaves the status as it was.
void CTarvenholmDlg::OnEditKillFocus() {
    RunSettings& s = *g_pSettings;
    ReadControls();
    // Same test as in ShowControlHelp, but here nothing is logged in this case.
    if (g_helpMessages == 0 || g_uiBusy == 1) {
        s.SetStatusLine(1, std::string());
        m_status.clear();
        PushMembers();
        return;
    }
    // Only the focused control counts here: there is no fall-back to a control just used, as
    // ShowControlHelp has.
    const int focused = Controls().Focus();
    // A focus of 0 is not reported, and neither is any id found in the table. Only a nonzero id
    // with no entry writes the error.
    if (focused != 0 && IndexOfControl(m_controls, focused) == kNotInTable) {
        const std::string text = NotFoundText(focused);
        s.SetStatusLine(1, text);
        m_status = text;
        PostLogMessage(text);
        PushMembers();
        return;
    }
    // In the remaining case only PushMembers runs; the status line and m_status keep their values.
    PushMembers();
}

// The status field taking the focus is handled the same way as an edit losing it.
void CTarvenholmDlg::OnStatusSetFocus() { OnEditKillFocus(); }
