// The controls of the main dialog (template 102): their ids, the table of
// the 61 controls that the help texts and the enabling code address by
// index, and the template itself.
#pragma once

#include <array>

#include "platform/ui/controls.h"

enum DialogControlId : int {
    IDC_ORIGINAL = 10,
    IDC_COPY = 20,
    IDC_STATUS = 30,
    IDC_ORIGINAL_INFO = 40,
    IDC_COPY_INFO = 50,
    IDC_BUFFER_SIZE = 60,
    IDC_MANIFEST_LIST = 70,
    IDC_DELIMITER_FILE = 80,
    IDC_ADD = 90,
    IDC_UPDATE = 100,
    IDC_PRUNE = 110,
    IDC_PRUNE_CHECKING = 120,
    IDC_BINARY_COMPLETE = 130,
    IDC_FORCE_CUT = 140,
    IDC_CSV_TO_PHP = 150,
    IDC_LOT_TO_FRQ = 151,
    IDC_EML_TO_CSV = 152,
    IDC_FMT_TO_CSV = 153,
    IDC_RENAME_FILES = 160,
    IDC_REGISTER_DLLS = 170,
    IDC_SUBDIRECTORIES = 180,
    IDC_IGNORE_ALL = 190,
    IDC_PARSE_ORIGINAL = 200,
    IDC_PARSE_COPY = 210,
    IDC_DATE_TIME_SIZE = 220,
    IDC_USE_MANIFEST = 230,
    IDC_TRANSLATION_FILE = 240,
    IDC_RESUME = 1068,
    IDC_START = 1,
    IDC_LIST_ORIGINAL = 1069,
    IDC_LIST_COPY = 1071,
    IDC_FLIP = 311,
    IDC_END = 250,
    IDC_BROWSE_ORIGINAL = 260,
    IDC_BROWSE_COPY = 270,
    IDC_UP_ORIGINAL = 280,
    IDC_UP_COPY = 290,
    IDC_FIND_REPLACE = 300,
    IDC_BROWSE_MANIFEST = 310,
    IDC_BROWSE_DELIMITER = 320,
    IDC_SAVE_CFG = 330,
    IDC_CLEAR = 340,
    IDC_OPTIONS = 350,
    IDC_OPEN_FILE = 380,
    IDC_LAST_LOG = 360,
    IDC_EMPTY_RECYCLE = 370,
    IDC_ORIGINAL_FOLDER = 1000,
    IDC_ORIGINAL_FILE = 1010,
    IDC_ORIGINAL_PROMPT = 1020,
    IDC_COPY_FOLDER = 1030,
    IDC_COPY_FILE = 1040,
    IDC_COPY_PROMPT = 1050,
    IDC_CRITERION_DIFFERENT = 1060,
    IDC_CRITERION_NEWER_DATE = 1061,
    IDC_CRITERION_OLDER_DATE = 1062,
    IDC_CRITERION_DIFFERENT_SIZE = 1063,
    IDC_CRITERION_LARGER_SIZE = 1064,
    IDC_CRITERION_SMALLER_SIZE = 1065,
    IDC_EDITOR_BEARLITA = 1070,
    IDC_EDITOR_CONTEXT = 1080,
    IDC_EDITOR_NOTEPAD = 1090,
    // Outside the table.
    IDC_PROGRESS_FILE = 1500,
    IDC_PROGRESS_SEARCH = 1510,
    IDC_PROGRESS_OVERALL = 1520,
    IDC_PROGRESS_AU = 1530,
    IDC_PROGRESS_LP = 1540,
    IDC_PROGRESS_FILE_LABEL = 1501,  // the label "File", shown and hidden with its bar
    IDC_LOGO = 1067,
};

constexpr int CONTROL_COUNT = 61;
constexpr int STATUS_CONTROL_INDEX = 2;

// The 61 control ids by index.
extern const std::array<int, CONTROL_COUNT> ControlIdTable;
// The help text of each control, in the same order.
extern const std::array<const char*, CONTROL_COUNT> ControlHelpTable;
// The five progress bars, in the order of progressValues: File, Search,
// Overall, AU, LP.
extern const std::array<int, 5> ProgressBarIds;

// The dialog's caption and the command id of the About entry of its system menu.
inline constexpr const char* kDialogCaption = "Tarvenholm";
inline constexpr int kAboutCommand = 16;
inline constexpr const char* kAboutMenuText = "&About Tarvenholm...";

// Adds the controls of template 102 (the 61 of the table, the progress bars,
// labels, group boxes and the logo) to a model, in tab order.
void AddMainDialogTemplate(plat::ControlModel& model);
