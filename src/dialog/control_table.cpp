/*
 * Holds the 61 ids of the main dialog's table, the five progress-bar ids and the code that lays
 * out the dialog's controls. The help texts and the enabling code use a control's position in the
 * table as its index. Adder fills one shared ControlSpec per call and stamps it with the control's
 * shortcut letters and the caption of the group box it sits in. Done copies the spec into the
 * model, so the order of the calls is the tab order. Group opens a frame that lasts until the next
 * Group or until frame is cleared by hand.
 */
#include "dialog/control_table.h"

#include <string>

using plat::ControlKind;
using plat::ControlSpec;

// Entry i pairs with ControlHelpTable entry i: 0 to 7 are the fields, 8 to 27 the check boxes, 28
// to 45 the push buttons and 46 to 60 the radio buttons. IDC_STATUS sits at index 2, the value of
// STATUS_CONTROL_INDEX, so moving an id breaks that pairing.
const std::array<int, CONTROL_COUNT> ControlIdTable = {
    IDC_ORIGINAL,          IDC_COPY,
    IDC_STATUS,            IDC_ORIGINAL_INFO,
    IDC_COPY_INFO,         IDC_BUFFER_SIZE,
    IDC_MANIFEST_LIST,     IDC_DELIMITER_FILE,
    IDC_ADD,               IDC_UPDATE,
    IDC_PRUNE,             IDC_PRUNE_CHECKING,
    IDC_BINARY_COMPLETE,   IDC_FORCE_CUT,
    IDC_CSV_TO_PHP,        IDC_LOT_TO_FRQ,
    IDC_EML_TO_CSV,        IDC_FMT_TO_CSV,
    IDC_RENAME_FILES,      IDC_REGISTER_DLLS,
    IDC_SUBDIRECTORIES,    IDC_IGNORE_ALL,
    IDC_PARSE_ORIGINAL,    IDC_PARSE_COPY,
    IDC_DATE_TIME_SIZE,    IDC_USE_MANIFEST,
    IDC_TRANSLATION_FILE,  IDC_RESUME,
    IDC_START,             IDC_LIST_ORIGINAL,
    IDC_LIST_COPY,         IDC_FLIP,
    IDC_END,               IDC_BROWSE_ORIGINAL,
    IDC_BROWSE_COPY,       IDC_UP_ORIGINAL,
    IDC_UP_COPY,           IDC_FIND_REPLACE,
    IDC_BROWSE_MANIFEST,   IDC_BROWSE_DELIMITER,
    IDC_SAVE_CFG,          IDC_CLEAR,
    IDC_OPTIONS,           IDC_OPEN_FILE,
    IDC_LAST_LOG,          IDC_EMPTY_RECYCLE,
    IDC_ORIGINAL_FOLDER,   IDC_ORIGINAL_FILE,
    IDC_ORIGINAL_PROMPT,   IDC_COPY_FOLDER,
    IDC_COPY_FILE,         IDC_COPY_PROMPT,
    IDC_CRITERION_DIFFERENT, IDC_CRITERION_NEWER_DATE,
    IDC_CRITERION_OLDER_DATE, IDC_CRITERION_DIFFERENT_SIZE,
    IDC_CRITERION_LARGER_SIZE, IDC_CRITERION_SMALLER_SIZE,
    IDC_EDITOR_BEARLITA,   IDC_EDITOR_CONTEXT,
    IDC_EDITOR_NOTEPAD,
};

// The order stays File, Search, Overall, AU, LP to match progressValues, although the layout puts
// LP to the left of AU.
const std::array<int, 5> ProgressBarIds = {IDC_PROGRESS_FILE, IDC_PROGRESS_SEARCH, IDC_PROGRESS_OVERALL,
                                           IDC_PROGRESS_AU, IDC_PROGRESS_LP};

namespace {

// The radio groups: each group box's radios exclude each other.
enum RadioGroup : int { kOriginalModes = 1, kCopyModes = 2, kCriteria = 3, kEditors = 4 };

// The keyboard shortcuts of the buttons and check boxes, one letter each
// where the captions leave one (two for the button whose caption changes
// during a run): the first letter where it is free, else a letter further
// on. Stop may share S with Start, which is disabled while Stop shows. The
// two Browse buttons share theirs (Alt+W goes from one to the other). The
// letters of the captions are used up before EML-->CSV, FMT-->CSV and Empty
// Prune Recycle Folder, which have none (the last is the one that no Alt
// key pressed by mistake should reach: it empties the backups at once).
const char* MnemonicsOf(int id) {
    // Any id without a case gets an empty string and no shortcut. That includes 0, the id of
    // labels and group boxes.
    switch (id) {
        case IDC_LIST_ORIGINAL: return "O";
        case IDC_LIST_COPY: return "C";
        case IDC_FLIP: return "F";
        case IDC_START: return "S";  // Start, and "Re&sume"
        // Two letters because this button's caption changes between End and Stop.
        case IDC_END: return "ES";   // End, and Stop
        case IDC_SAVE_CFG: return "V";
        case IDC_CLEAR: return "R";
        case IDC_OPEN_FILE: return "N";
        case IDC_LAST_LOG: return "L";
        case IDC_BROWSE_MANIFEST: return "W";
        case IDC_BROWSE_DELIMITER: return "W";
        case IDC_ADD: return "A";
        case IDC_UPDATE: return "U";
        case IDC_PRUNE: return "P";
        case IDC_PRUNE_CHECKING: return "K";
        case IDC_SUBDIRECTORIES: return "D";
        case IDC_IGNORE_ALL: return "G";
        case IDC_DATE_TIME_SIZE: return "Z";
        case IDC_RESUME: return "M";
        case IDC_BINARY_COMPLETE: return "B";
        case IDC_CSV_TO_PHP: return "H";
        case IDC_LOT_TO_FRQ: return "Q";
        case IDC_PARSE_ORIGINAL: return "I";
        case IDC_PARSE_COPY: return "Y";
        case IDC_USE_MANIFEST: return "T";
        default: return "";
    }
}

struct Adder {
    plat::ControlModel& model;
    std::string frame;

    // Resets the member spec first, so nothing set for the previous control carries over. Edits,
    // check boxes, push buttons and the default button get a tab stop; radios, labels, group
    // boxes, bars and bitmaps do not. The returned reference is the member spec, so changes made
    // through it before Done are what gets added.
    ControlSpec& Add(int id, ControlKind kind, const char* caption, int x, int y, int w, int h) {
        spec = ControlSpec{};
        spec.id = id;
        spec.kind = kind;
        spec.caption = caption;
        spec.mnemonics = MnemonicsOf(id);
        spec.frame = frame;
        spec.rect = {x, y, w, h};
        spec.tabStop = kind == ControlKind::Edit || kind == ControlKind::CheckBox || kind == ControlKind::PushButton ||
                       kind == ControlKind::DefaultButton;
        return spec;
    }
    // Copies the current spec into the model; an Add that is not followed by Done adds nothing.
    void Done() { model.Add(spec); }

    void Edit(int id, const char* name, int x, int y, int w, bool readOnly = false, bool visible = true) {
        ControlSpec& s = Add(id, ControlKind::Edit, "", x, y, w, 14);
        s.name = name;
        s.readOnly = readOnly;
        s.visible = visible;
        Done();
    }
    void Check(int id, const char* caption, int x, int y, int w, bool hidden = false) {
        ControlSpec& s = Add(id, ControlKind::CheckBox, caption, x, y, w, 10);
        // A hidden check box is also disabled.
        if (hidden) s.visible = s.enabled = false;
        Done();
    }
    void Button(int id, const char* caption, int x, int y, int w, bool hidden = false) {
        ControlSpec& s = Add(id, ControlKind::PushButton, caption, x, y, w, 14);
        if (hidden) s.visible = s.enabled = false;
        Done();
    }
    void Radio(int id, const char* caption, int group, int x, int y, int w) {
        ControlSpec& s = Add(id, ControlKind::RadioButton, caption, x, y, w, 10);
        s.radioGroup = group;
        s.tabStop = false;
        Done();
    }
    void Label(const char* caption, int x, int y, int w, bool visible = true, int id = 0) {
        ControlSpec& s = Add(id, ControlKind::Label, caption, x, y, w, 8);
        s.visible = visible;
        Done();
    }
    void Group(const char* caption, int x, int y, int w, int h) {
        // Cleared first so that the group box itself is not framed by the group before it; the
        // controls added after it take its caption as their frame.
        frame.clear();
        Add(0, ControlKind::GroupBox, caption, x, y, w, h);
        Done();
        frame = caption;
    }
    void Bar(int id, const char* name, int x, int y, int w, bool visible) {
        ControlSpec& s = Add(id, ControlKind::ProgressBar, "", x, y, w, 10);
        s.name = name;
        s.visible = visible;
        Done();
    }

    ControlSpec spec;
};

}  // namespace

void AddMainDialogTemplate(plat::ControlModel& model) {
    // The frame starts empty, so the controls added before the first Group belong to no group box.
    Adder a{model, {}, {}};

    // The two locations, each with its list-only, browse and up-one buttons, and Flip.
    a.Edit(IDC_ORIGINAL, "ORIGINAL", 52, 7, 436);
    a.Button(IDC_LIST_ORIGINAL, "Original", 7, 7, 42);
    a.Button(IDC_BROWSE_ORIGINAL, "...", 491, 7, 18);
    a.Button(IDC_UP_ORIGINAL, "<--", 512, 7, 22);
    a.Edit(IDC_COPY, "COPY", 52, 25, 436);
    a.Button(IDC_LIST_COPY, "Copy", 7, 25, 42);
    a.Button(IDC_BROWSE_COPY, "...", 491, 25, 18);
    a.Button(IDC_UP_COPY, "<--", 512, 25, 22);
    // Flip is added by hand for its height. 32 units from y 7 reach y 39, the bottom of the Copy
    // row (25 + 14), so the button spans both location rows.
    a.Add(IDC_FLIP, ControlKind::PushButton, "Flip", 540, 7, 30, 32);
    a.Done();

    // The information fields and the status field that is never shown.
    a.Label("ORIG:", 7, 46, 24);
    a.Edit(IDC_ORIGINAL_INFO, "ORIG:", 32, 43, 270, true);
    a.Label("COPY:", 308, 46, 24);
    a.Edit(IDC_COPY_INFO, "COPY:", 333, 43, 270, true);
    // The status label and edit are created hidden, but the field still exists as entry 2 of the
    // table.
    a.Label("Status", 7, 62, 24, false);
    a.Edit(IDC_STATUS, "Status", 32, 60, 300, true, false);

    // The actions and switches.
    a.Check(IDC_ADD, "Add", 7, 80, 110);
    a.Check(IDC_UPDATE, "Update", 7, 93, 110);
    a.Check(IDC_PRUNE, "Prune", 7, 106, 110);
    a.Check(IDC_PRUNE_CHECKING, "Include Prune Checking", 7, 119, 110);
    a.Check(IDC_SUBDIRECTORIES, "Include Subdirectories", 7, 132, 110);
    a.Check(IDC_IGNORE_ALL, "Ignore All Messages", 7, 145, 110);
    a.Check(IDC_DATE_TIME_SIZE, "Compare Dt/Tm/Size ONLY", 7, 158, 110);
    a.Check(IDC_RESUME, "Resume", 7, 171, 110);

    // The hidden check boxes stand at the bottom of the group, out of the way.
    a.Group("Special", 122, 76, 110, 108);
    a.Check(IDC_BINARY_COMPLETE, "Binary Complete", 128, 88, 98);
    a.Check(IDC_FORCE_CUT, "Force Cut", 128, 148, 98, true);
    a.Check(IDC_CSV_TO_PHP, "CSV-->PHP", 128, 100, 98);
    a.Check(IDC_LOT_TO_FRQ, "LOT-->FRQ", 128, 112, 98);
    a.Check(IDC_EML_TO_CSV, "EML-->CSV", 128, 124, 98);
    a.Check(IDC_FMT_TO_CSV, "FMT-->CSV", 128, 136, 98);
    a.Check(IDC_RENAME_FILES, "Rename Files", 128, 160, 98, true);
    a.Check(IDC_REGISTER_DLLS, "Register DLLs", 128, 172, 98, true);

    a.Group("Pre-Processing", 238, 76, 180, 40);
    a.Label("Parse Existing Command Window Directory Script", 244, 87, 168);
    a.Check(IDC_PARSE_ORIGINAL, "ORIGINAL", 244, 100, 60);
    a.Check(IDC_PARSE_COPY, "COPY", 310, 100, 60);

    a.Group("File Control", 238, 120, 370, 64);
    a.Check(IDC_USE_MANIFEST, "Use Manifest List", 244, 131, 90);
    // The X-File check box is added hidden and disabled, as is the Find / Replace button below.
    a.Check(IDC_TRANSLATION_FILE, "Manifest List is Translation File ( X-File )", 340, 131, 170, true);
    a.Label("Manifest List", 244, 148, 80);
    a.Edit(IDC_MANIFEST_LIST, "Manifest List", 330, 145, 230);
    a.Button(IDC_BROWSE_MANIFEST, "Browse", 564, 145, 38);
    a.Label("Manifest Delimiter File", 244, 166, 80);
    a.Edit(IDC_DELIMITER_FILE, "Manifest Delimiter File", 330, 163, 230);
    a.Button(IDC_BROWSE_DELIMITER, "Browse", 564, 163, 38);
    a.Button(IDC_FIND_REPLACE, "Find / Replace", 520, 131, 82, true);

    a.Group("Mode (Original)", 424, 62, 88, 54);
    a.Radio(IDC_ORIGINAL_FOLDER, "Folder", kOriginalModes, 430, 73, 76);
    a.Radio(IDC_ORIGINAL_FILE, "File", kOriginalModes, 430, 86, 76);
    a.Radio(IDC_ORIGINAL_PROMPT, "Prompt", kOriginalModes, 430, 99, 76);
    a.Group("Mode (Copy)", 518, 62, 88, 54);
    a.Radio(IDC_COPY_FOLDER, "Folder", kCopyModes, 524, 73, 76);
    a.Radio(IDC_COPY_FILE, "File", kCopyModes, 524, 86, 76);
    a.Radio(IDC_COPY_PROMPT, "Prompt", kCopyModes, 524, 99, 76);

    a.Group("Update When Original Is...", 7, 190, 228, 44);
    a.Radio(IDC_CRITERION_DIFFERENT, "Different", kCriteria, 13, 202, 70);
    a.Radio(IDC_CRITERION_NEWER_DATE, "Newer Date", kCriteria, 86, 202, 70);
    a.Radio(IDC_CRITERION_OLDER_DATE, "Older Date", kCriteria, 159, 202, 70);
    a.Radio(IDC_CRITERION_DIFFERENT_SIZE, "Different Size", kCriteria, 13, 217, 70);
    a.Radio(IDC_CRITERION_LARGER_SIZE, "Larger Size", kCriteria, 86, 217, 70);
    a.Radio(IDC_CRITERION_SMALLER_SIZE, "Smaller Size", kCriteria, 159, 217, 70);
    a.Group("Display File with...", 240, 190, 160, 44);
    a.Radio(IDC_EDITOR_BEARLITA, "BearLita", kEditors, 246, 202, 48);
    a.Radio(IDC_EDITOR_CONTEXT, "ConText", kEditors, 296, 202, 48);
    a.Radio(IDC_EDITOR_NOTEPAD, "Notepad", kEditors, 346, 202, 48);
    // Cleared so that the Mem Use label and field below are not framed by the editors' group.
    a.frame.clear();

    a.Label("Mem Use (MB)", 406, 194, 56);
    // Add returns the member spec, so both the name set here and the right alignment set on the
    // next line apply before Done.
    a.Add(IDC_BUFFER_SIZE, ControlKind::Edit, "", 406, 205, 56, 14).name = "Mem Use (MB)";
    a.spec.rightAligned = true;
    a.Done();

    // The buttons.
    a.Add(IDC_START, ControlKind::DefaultButton, "Start", 7, 242, 60, 16);
    a.Done();
    a.Button(IDC_END, "End", 72, 242, 60);
    a.Button(IDC_SAVE_CFG, "Save CFG", 137, 242, 60);
    a.Button(IDC_CLEAR, "Clear", 202, 242, 60);
    // Options and Open share one rectangle. Options is hidden and disabled, so only Open shows
    // there.
    a.Button(IDC_OPTIONS, "Options", 267, 242, 60, true);
    a.Button(IDC_OPEN_FILE, "Open ...", 267, 242, 60);
    a.Button(IDC_LAST_LOG, "Last Log", 332, 242, 60);
    a.Button(IDC_EMPTY_RECYCLE, "Empty Prune Recycle Folder", 397, 242, 110);

    // The status of the dialog, shown where the two hidden bars stand.
    a.Add(0, ControlKind::StatusText, "", 7, 262, 599, 27);
    a.Done();

    // The progress bars, the logo and the version.
    a.Label("File", 7, 266, 30, false, IDC_PROGRESS_FILE_LABEL);
    a.Bar(IDC_PROGRESS_FILE, "File", 40, 266, 566, false);
    a.Label("Search", 7, 279, 30, false);
    a.Bar(IDC_PROGRESS_SEARCH, "Search", 40, 279, 566, false);
    a.Label("Overall", 7, 292, 30);
    a.Bar(IDC_PROGRESS_OVERALL, "Overall", 40, 292, 566, true);
    a.Label("Space", 7, 308, 30);
    a.Label("LP", 40, 308, 12);
    a.Bar(IDC_PROGRESS_LP, "LP", 54, 308, 250, true);
    a.Label("AU", 310, 308, 12);
    a.Bar(IDC_PROGRESS_AU, "AU", 324, 308, 250, true);
    // For the bitmap the caption holds the resource name, not text to display.
    a.Add(IDC_LOGO, ControlKind::Bitmap, "IDB_BITMAP_LOGO", 512, 186, 94, 48);
    a.Done();
    a.Label("Ver 2.0", 578, 318, 30);
}
