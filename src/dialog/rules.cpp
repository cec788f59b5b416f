// The dependency rules of the check boxes and the radio handlers.
//
// Every check-box rule: remember the member, read the controls, show the
// help text, the state part (dependent controls for the current value), the
// change part (warnings and forced unchecking, only when the value changed),
// then the member into its settings field.
#include "core/log_writer.h"
#include "core/log_folder.h"
#include "core/settings.h"
#include "dialog/dialog_globals.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/ui/ui.h"

namespace {

// Every warning of these rules is a plain box with a single OK button.
void Warn(const char* text) { plat::MessageBox(text, plat::MbButtons::Ok); }

// The four conversion check boxes, which UPDATE and date/time/size enable and disable together.
// OnDateTimeSizeOnly keeps its before-values and refusal texts in this same order.
constexpr int kConversionIds[] = {IDC_CSV_TO_PHP, IDC_LOT_TO_FRQ, IDC_EML_TO_CSV, IDC_FMT_TO_CSV};

// Each refusal text is shown in two cases: when its box is checked while date/time/size is on, and
// when date/time/size is turned on while the box is already checked.
constexpr const char* kBinaryCompleteRefusal =
    "WARNING: WHEN DATE/TIME/SIZE COMPARISON IS SELECTED, TARVENHOLM DOES *NOT* EXECUTE *BINARY COMPLETE* ON "
    "FILES.\nUNCHECKING *BINARY COMPLETE* CHECKBOX.";
constexpr const char* kCsvRefusal =
    "WARNING: WHEN DATE/TIME/SIZE COMPARISON IS SELECTED, TARVENHOLM DOES *NOT* EXECUTE *CSV TO PHP CONVERSION* ON "
    "FILES.\nUNCHECKING *CSV TO PHP CONVERSION* CHECKBOX.";
constexpr const char* kLotRefusal =
    "WARNING: WHEN DATE/TIME/SIZE COMPARISON IS SELECTED, TARVENHOLM DOES *NOT* EXECUTE *LOT TO FRQ CONVERSION* ON "
    "FILES.\nUNCHECKING *LOT TO FRQ CONVERSION* CHECKBOX.";
constexpr const char* kEmlRefusal =
    "WARNING: WHEN DATE/TIME/SIZE COMPARISON IS SELECTED, TARVENHOLM DOES *NOT* EXECUTE *EML TO CSV CONVERSION* ON "
    "FILES.\nUNCHECKING *EML TO CSV CONVERSION* CHECKBOX.";
constexpr const char* kFmtRefusal =
    "WARNING: WHEN DATE/TIME/SIZE COMPARISON IS SELECTED, TARVENHOLM DOES *NOT* EXECUTE *FMT TO CSV CONVERSION* ON "
    "FILES.\nUNCHECKING *FMT TO CSV CONVERSION* CHECKBOX.";

}  // namespace

// Clears both the settings field and the member, then pushes the members to the controls. Without
// the push, the next ReadControls would bring the check back.
void CTarvenholmDlg::Uncheck(int RunSettings::*field, int& member) {
    g_pSettings->*field = 0;
    member = 0;
    PushMembers();
}

// Walks the ids from IDC_CRITERION_DIFFERENT to IDC_CRITERION_SMALLER_SIZE, so it relies on the
// six criterion radio ids being consecutive.
void CTarvenholmDlg::EnableCriterionRadios(int enable) {
    for (int id = IDC_CRITERION_DIFFERENT; id <= IDC_CRITERION_SMALLER_SIZE; ++id) EnableControl(id, enable != 0);
}

void CTarvenholmDlg::OnAdd() {
    RunSettings& s = *g_pSettings;
    // The value is taken before ReadControls, so the change part below runs only when this click
    // actually flipped ADD.
    const int old = m_add;
    ReadControls();
    ShowControlHelp();
    // State.
    if (m_add && !m_dateTimeSizeOnly) EnableControl(IDC_BINARY_COMPLETE, true);
    // Change.
    if (m_add != old) {
        if (m_add) {
            if (!m_dateTimeSizeOnly) EnableControl(IDC_BINARY_COMPLETE, true);
            // Parsing the ORIGINAL always refuses ADD. Parsing the COPY refuses it only when no
            // translation file is given.
            if (s.parseOrg || (s.parseCopy && !s.trans)) {
                Warn("WARNING: WHEN SCRIPT PARSING IS SELECTED, TARVENHOLM CANNOT PERCEIVE WHERE TO *ADD* MISSING FILES "
                     "FROM THE SCRIPT UNLESS A MANIFEST TRANSLATION FILE IS FIRST GENERATED AND THEN PROVIDED AS "
                     "INPUT.\nUNCHECKING *ADD* CHECKBOX.");
                Uncheck(&RunSettings::add, m_add);
            } else if (g_interactive == 1 && !s.autoStart) {
                Warn("WARNING: *ADDING* ORIGINAL FILES THAT ARE ON THE SOURCE (ORIGINAL) BUT MISSING FROM THE TARGET "
                     "(COPY) WILL *MODIFY* THE COPY!\nIF YOU WISH TO BE SAFE, YOU SHOULD MAKE A BACKUP OF THE TARGET "
                     "(COPY) LOCATION BEFORE PRESSING START.");
            }
        } else if (!m_update) {
            // BINARY COMPLETE stays enabled while UPDATE is still on, because either option
            // carries it.
            EnableControl(IDC_BINARY_COMPLETE, false);
        }
    }
    s.add = m_add;
}

void CTarvenholmDlg::OnUpdate() {
    RunSettings& s = *g_pSettings;
    const int old = m_update;
    ReadControls();
    ShowControlHelp();
    // With date/time/size on, UPDATE enables the criterion radios instead of BINARY COMPLETE and
    // the conversions, which that mode refuses.
    auto enableOnState = [&] {
        if (m_dateTimeSizeOnly) {
            EnableCriterionRadios(1);
            RefreshRadioGroups();
        } else {
            // While ADD is on, OnAdd decides this box's state, so it is only enabled here when ADD
            // is off.
            if (!m_add) EnableControl(IDC_BINARY_COMPLETE, true);
            for (int id : kConversionIds) EnableControl(id, true);
        }
        EnableControl(IDC_FORCE_CUT, true);
        EnableControl(IDC_RENAME_FILES, true);
    };
    // Unchecks and disables what UPDATE carries; the criterion radios too
    // when asked (the state part does, the refusal keeps them as they are).
    auto uncheckOffState = [&](bool radios) {
        // BINARY COMPLETE survives while ADD is on, because ADD also uses it.
        if (!m_add) Uncheck(&RunSettings::binaryComplete, m_binaryComplete);
        Uncheck(&RunSettings::forceCut, m_forceCut);
        Uncheck(&RunSettings::csvToPhp, m_csvToPhp);
        Uncheck(&RunSettings::lotToFrq, m_lotToFrq);
        Uncheck(&RunSettings::emlToCsv, m_emlToCsv);
        Uncheck(&RunSettings::fmtToCsv, m_fmtToCsv);
        Uncheck(&RunSettings::renameFiles, m_renameFiles);
        if (!m_add) EnableControl(IDC_BINARY_COMPLETE, false);
        for (int id : kConversionIds) EnableControl(id, false);
        EnableControl(IDC_RENAME_FILES, false);
        EnableControl(IDC_FORCE_CUT, false);
        if (radios) {
            EnableCriterionRadios(0);
            RefreshRadioGroups();
        }
    };
    // State.
    if (m_update)
        enableOnState();
    else
        uncheckOffState(true);
    // Change.
    if (m_update != old) {
        if (m_update) {
            if (s.parseOrg || (s.parseCopy && !s.trans)) {
                Warn("WARNING: WHEN SCRIPT PARSING IS SELECTED, TARVENHOLM CANNOT PERCEIVE WHERE TO *UPDATE* "
                     "DIFFERENT FILES FROM THE SCRIPT UNLESS A MANIFEST TRANSLATION FILE IS FIRST GENERATED AND THEN "
                     "PROVIDED AS INPUT.\nUNCHECKING *UPDATE* CHECKBOX.");
                Uncheck(&RunSettings::update, m_update);
                // The refusal clears what UPDATE carries but passes false, so the criterion radios
                // keep the state they had.
                uncheckOffState(false);
            } else {
                if (g_interactive == 1 && !s.autoStart)
                    Warn("WARNING: *UPDATING* THE COPY WILL IRREVERSABLY *OVERWRITE* ANY FILES ON THE TARGET (COPY) "
                         "THAT ARE DIFFERENT FROM THE SOURCE (ORIGINAL)!\nIF YOU WISH TO BE SAFE, YOU SHOULD MAKE A "
                         "BACKUP OF THE TARGET (COPY) LOCATION BEFORE PRESSING START.");
                enableOnState();
            }
        } else {
            uncheckOffState(false);
        }
    }
    s.update = m_update;
}

void CTarvenholmDlg::OnPrune() {
    RunSettings& s = *g_pSettings;
    // While logging and pruning are off nothing can be recycled: PRUNE is off.
    if (g_loggingPaused.load() == 1) {
        s.prune = 0;
        m_prune = 0;
        Controls().SetCheck(IDC_PRUNE, 0);
        EnableControl(IDC_PRUNE, false);
    }
    const int old = m_prune;
    ReadControls();
    ShowControlHelp();
    // PRUNE needs prune checking; its check box shows it, so that the next
    // reading of the controls keeps it on.
    auto forcePruneChecking = [&] {
        s.pruneChecking = 1;
        m_pruneChecking = 1;
        PushMembers();
        EnableControl(IDC_FORCE_CUT, true);
    };
    // State.
    if (m_prune) {
        forcePruneChecking();
    } else {
        // FORCE CUT is unchecked and disabled whenever PRUNE is off, even when UPDATE has enabled
        // it.
        Uncheck(&RunSettings::forceCut, m_forceCut);
        EnableControl(IDC_FORCE_CUT, false);
    }
    // Change.
    if (m_prune != old) {
        if (m_prune) {
            // PRUNE is refused more widely than ADD or UPDATE. Parsing on either side always
            // refuses it, and a manifest list refuses it only without a translation file.
            if (s.parseOrg || s.parseCopy || (s.manifestGiven && !s.trans)) {
                Warn("WARNING: WHEN SCRIPT PARSING OR MANIFEST LIST IS SELECTED, TARVENHOLM CANNOT PERCEIVE WHERE TO "
                     "*PRUNE* EXTRA FILES FROM THE SCRIPT OR MANIFEST LIST UNLESS A MANIFEST TRANSLATION FILE IS FIRST "
                     "GENERATED AND THEN PROVIDED AS INPUT.\nUNCHECKING *PRUNE* CHECKBOX.");
                Uncheck(&RunSettings::prune, m_prune);
                Uncheck(&RunSettings::forceCut, m_forceCut);
                EnableControl(IDC_FORCE_CUT, false);
            } else {
                if (g_interactive == 1 && !s.autoStart)
                    Warn("WARNING: *PRUNING* THE COPY WILL IRREVERSABLY *DELETE* ANY FILES ON THE TARGET (COPY) THAT DO "
                         "NOT EXIST ON THE SOURCE (ORIGINAL)!\nIF YOU WISH TO BE SAFE, YOU SHOULD MAKE A BACKUP OF THE "
                         "TARGET (COPY) LOCATION BEFORE PRESSING START.");
                forcePruneChecking();
            }
        } else {
            Uncheck(&RunSettings::forceCut, m_forceCut);
            EnableControl(IDC_FORCE_CUT, false);
        }
    }
    s.prune = m_prune;
}

void CTarvenholmDlg::OnPruneChecking() {
    RunSettings& s = *g_pSettings;
    const int old = m_pruneChecking;
    ReadControls();
    ShowControlHelp();
    // Only a change gives a note. Checking PRUNE CHECKING alone just explains itself, while
    // unchecking it under PRUNE also takes PRUNE away.
    if (m_pruneChecking != old) {
        if (m_pruneChecking && !m_prune) {
            Warn("NOTE: *PRUNE CHECKING* ONLY *CHECKS* IF FILES NEED TO BE PRUNED IN COPY.\nTO ACTUALLY PRUNE FILES, "
                 "CHECK THE *PRUNE* CHECKBOX.");
        } else if (!m_pruneChecking && m_prune) {
            Warn("NOTE: *PRUNE CHECKING* IS REQUIRED IN ORDER TO ACTUALLY *PRUNE*.\nUNCHECKING *PRUNE* CHECKBOX.");
            Uncheck(&RunSettings::prune, m_prune);
        }
    }
    s.pruneChecking = m_pruneChecking;
}

void CTarvenholmDlg::RefuseUnderDateTimeSize(int& member, int RunSettings::*field, const char* warning) {
    RunSettings& s = *g_pSettings;
    const int old = member;
    ReadControls();
    ShowControlHelp();
    if (member != old && member && s.dtTmSize) {
        Warn(warning);
        Uncheck(field, member);
    }
    s.*field = member;
}

void CTarvenholmDlg::OnBinaryComplete() {
    RefuseUnderDateTimeSize(m_binaryComplete, &RunSettings::binaryComplete, kBinaryCompleteRefusal);
}
void CTarvenholmDlg::OnCsvToPhp() { RefuseUnderDateTimeSize(m_csvToPhp, &RunSettings::csvToPhp, kCsvRefusal); }
void CTarvenholmDlg::OnLotToFrq() { RefuseUnderDateTimeSize(m_lotToFrq, &RunSettings::lotToFrq, kLotRefusal); }
void CTarvenholmDlg::OnEmlToCsv() { RefuseUnderDateTimeSize(m_emlToCsv, &RunSettings::emlToCsv, kEmlRefusal); }
void CTarvenholmDlg::OnFmtToCsv() { RefuseUnderDateTimeSize(m_fmtToCsv, &RunSettings::fmtToCsv, kFmtRefusal); }

void CTarvenholmDlg::OnDateTimeSizeOnly() {
    RunSettings& s = *g_pSettings;
    const int old = m_dateTimeSizeOnly;
    // These values are captured before ReadControls and the state part, which unchecks the boxes.
    // The change part uses them to warn only about boxes that really were checked: with UPDATE on
    // and CSV and EML checked, turning date/time/size on gives exactly two warnings.
    const int binaryBefore = m_binaryComplete;
    const int conversionsBefore[] = {m_csvToPhp, m_lotToFrq, m_emlToCsv, m_fmtToCsv};
    ReadControls();
    ShowControlHelp();
    auto setConversions = [&](bool enable) {
        for (int id : kConversionIds) EnableControl(id, enable);
    };
    // State.
    if (m_dateTimeSizeOnly) {
        // BINARY COMPLETE is cleared under either ADD or UPDATE. The conversions and criterion
        // radios depend only on UPDATE.
        if (m_add || m_update) {
            Uncheck(&RunSettings::binaryComplete, m_binaryComplete);
            EnableControl(IDC_BINARY_COMPLETE, false);
        }
        if (m_update) {
            Uncheck(&RunSettings::csvToPhp, m_csvToPhp);
            Uncheck(&RunSettings::lotToFrq, m_lotToFrq);
            Uncheck(&RunSettings::emlToCsv, m_emlToCsv);
            Uncheck(&RunSettings::fmtToCsv, m_fmtToCsv);
            setConversions(false);
            EnableCriterionRadios(1);
            RefreshRadioGroups();
        }
    } else {
        if (m_add || m_update) EnableControl(IDC_BINARY_COMPLETE, true);
        if (m_update) {
            setConversions(true);
            EnableCriterionRadios(0);
            RefreshRadioGroups();
        }
    }
    // Change.
    if (m_dateTimeSizeOnly != old) {
        if (m_dateTimeSizeOnly) {
            if ((m_add || m_update) && binaryBefore) Warn(kBinaryCompleteRefusal);
            if (m_update) {
                // These texts are listed in the order of conversionsBefore and kConversionIds, so
                // index i names the same box in all three.
                const char* refusals[] = {kCsvRefusal, kLotRefusal, kEmlRefusal, kFmtRefusal};
                for (int i = 0; i < 4; ++i)
                    if (conversionsBefore[i]) Warn(refusals[i]);
            }
            EnableControl(IDC_BINARY_COMPLETE, false);
            setConversions(false);
            // The criteria choose what UPDATE replaces: without UPDATE they stay off.
            EnableCriterionRadios(m_update ? 1 : 0);
            RefreshRadioGroups();
        } else {
            if (m_add) EnableControl(IDC_BINARY_COMPLETE, true);
            if (m_update) {
                EnableControl(IDC_BINARY_COMPLETE, true);
                setConversions(true);
                EnableControl(IDC_RENAME_FILES, true);
                EnableCriterionRadios(0);
                RefreshRadioGroups();
            }
        }
    }
    s.dtTmSize = m_dateTimeSizeOnly;
}

void CTarvenholmDlg::ApplyParseRule(int& member, int RunSettings::*field, bool original) {
    RunSettings& s = *g_pSettings;
    const int old = member;
    ReadControls();
    ShowControlHelp();
    // The test reads the settings fields, not the members, for ADD, UPDATE and PRUNE. Refusing
    // UPDATE also clears and disables FORCE CUT and BINARY COMPLETE, whatever ADD is.
    if (member != old && member && (s.add || s.update || s.prune)) {
        Warn("WARNING: WHEN SCRIPT PARSING IS SELECTED, TARVENHOLM CANNOT PERCEIVE WHERE TO *ADD*, *UPDATE*, OR "
             "*PRUNE* UNLESS A MANIFEST TRANSLATION FILE IS FIRST GENERATED AND THEN PROVIDED AS INPUT.\nUNCHECKING "
             "*ADD*, *UPDATE*, AND/OR, *PRUNE* CHECKBOXS.");
        if (s.add) Uncheck(&RunSettings::add, m_add);
        if (s.update) {
            Uncheck(&RunSettings::update, m_update);
            Uncheck(&RunSettings::forceCut, m_forceCut);
            Uncheck(&RunSettings::binaryComplete, m_binaryComplete);
            EnableControl(IDC_FORCE_CUT, false);
            EnableControl(IDC_BINARY_COMPLETE, false);
        }
        if (s.prune) Uncheck(&RunSettings::prune, m_prune);
    }
    s.*field = member;
    // With g_interactive at 0, the browse handler opens no dialog and keeps the location as it is.
    // The interactive-only reminders of ADD, UPDATE and PRUNE are skipped too, while their
    // refusals still apply. The flag is set to 1 afterwards.
    g_interactive = 0;
    if (original)
        OnBrowseOriginal();
    else
        OnBrowseCopy();
    // ADD, UPDATE and PRUNE are re-run so their state parts match the new parse setting.
    OnAdd();
    OnUpdate();
    OnPrune();
    g_interactive = 1;
}

void CTarvenholmDlg::OnParseOriginal() { ApplyParseRule(m_parseOriginal, &RunSettings::parseOrg, true); }
void CTarvenholmDlg::OnParseCopy() { ApplyParseRule(m_parseCopy, &RunSettings::parseCopy, false); }

void CTarvenholmDlg::OnUseManifest() {
    RunSettings& s = *g_pSettings;
    ReadControls();
    ShowControlHelp();
    s.manifestGiven = m_useManifest;
    // While s.protect is set, the manifest controls keep whatever state they have. Otherwise they
    // follow the check, and the translation-file box is disabled either way.
    if (!s.protect) {
        const bool on = m_useManifest != 0;
        for (int id : {IDC_MANIFEST_LIST, IDC_DELIMITER_FILE, IDC_BROWSE_MANIFEST, IDC_BROWSE_DELIMITER})
            EnableControl(id, on);
        EnableControl(IDC_TRANSLATION_FILE, false);
    }
}

void CTarvenholmDlg::OnResume() {
    ReadControls();
    ShowControlHelp();
    ApplyResume();
}

// Kept apart from OnResume so the setting and the Start/Resume caption can follow m_resume without
// reading the controls first.
void CTarvenholmDlg::ApplyResume() {
    g_pSettings->resume = m_resume;
    Controls().SetCaption(IDC_START, m_resume ? "Resume" : "Start");
}

void CTarvenholmDlg::OnSubdirectories() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->subdir = m_subdirectories;
}

void CTarvenholmDlg::OnIgnoreAll() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->ignoreAll = m_ignoreAll;
}

void CTarvenholmDlg::OnTranslationFile() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->trans = m_translationFile;
}

void CTarvenholmDlg::OnRenameFiles() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->renameFiles = m_renameFiles;
}

void CTarvenholmDlg::OnRegisterDlls() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->registerDlls = m_registerDlls;
}

// Both FORCE CUT handlers copy the same member into the same setting.
void CTarvenholmDlg::OnForceCutUpdate() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->forceCut = m_forceCut;
}

void CTarvenholmDlg::OnForceCutPrune() {
    ReadControls();
    ShowControlHelp();
    g_pSettings->forceCut = m_forceCut;
}

// ---------------------------------------------------------------------------
// The radio handlers

void CTarvenholmDlg::SetOriginalMode(int mode) {
    RunSettings& s = *g_pSettings;
    m_originalMode = mode;
    s.modeOrg = mode;
    s.modeOrgText = ModeName(mode);
    RefreshRadioGroups();
}

void CTarvenholmDlg::SetCopyMode(int mode) {
    RunSettings& s = *g_pSettings;
    m_copyMode = mode;
    s.modeCopy = mode;
    s.modeCopyText = ModeName(mode);
    RefreshRadioGroups();
}

void CTarvenholmDlg::SetCriterion(int criterion) {
    RunSettings& s = *g_pSettings;
    m_updateCriterion = criterion;
    s.updateCriterion = criterion;
    s.updateOptionText = UpdateOptionName(criterion);
    RefreshRadioGroups();
}

void CTarvenholmDlg::SetEditor(int choice) {
    RunSettings& s = *g_pSettings;
    m_editor = choice;
    s.editorChoice = choice;
    // The editor number is written to the log object as well as to the settings.
    g_pLog->editorNumber = choice;
    s.logEditor = EditorName(choice);
    RefreshRadioGroups();
}

void CTarvenholmDlg::OnOriginalModeFolder() { SetOriginalMode(MODE_FOLDER); }
void CTarvenholmDlg::OnOriginalModeFile() { SetOriginalMode(MODE_FILE); }
void CTarvenholmDlg::OnOriginalModePrompt() { SetOriginalMode(MODE_PROMPT); }
void CTarvenholmDlg::OnCopyModeFolder() { SetCopyMode(MODE_FOLDER); }
void CTarvenholmDlg::OnCopyModeFile() { SetCopyMode(MODE_FILE); }
void CTarvenholmDlg::OnCopyModePrompt() { SetCopyMode(MODE_PROMPT); }
void CTarvenholmDlg::OnCriterionDifferent() { SetCriterion(UPDATE_DIFFERENT); }
void CTarvenholmDlg::OnCriterionNewerDate() { SetCriterion(UPDATE_NEWER_DATE); }
void CTarvenholmDlg::OnCriterionOlderDate() { SetCriterion(UPDATE_OLDER_DATE); }
void CTarvenholmDlg::OnCriterionDifferentSize() { SetCriterion(UPDATE_DIFFERENT_SIZE); }
void CTarvenholmDlg::OnCriterionLargerSize() { SetCriterion(UPDATE_LARGER_SIZE); }
void CTarvenholmDlg::OnCriterionSmallerSize() { SetCriterion(UPDATE_SMALLER_SIZE); }
void CTarvenholmDlg::OnEditorBearLita() { SetEditor(EDITOR_BEARLITA); }
void CTarvenholmDlg::OnEditorConText() { SetEditor(EDITOR_CONTEXT); }
void CTarvenholmDlg::OnEditorNotepad() { SetEditor(EDITOR_NOTEPAD); }

// Runs every rule once so that controls, members and settings agree. A change part runs only where
// a control differs from its member. FORCE CUT is read before ADD, UPDATE and PRUNE can uncheck
// it, and date/time/size after the boxes it refuses. The parse rules then repeat ADD, UPDATE and
// PRUNE with browsing suppressed.
void CTarvenholmDlg::ApplyAllControlRules() {
    OnPruneChecking();
    OnForceCutUpdate();
    OnForceCutPrune();
    OnAdd();
    OnUpdate();
    OnPrune();
    OnBinaryComplete();
    OnCsvToPhp();
    OnLotToFrq();
    OnEmlToCsv();
    OnFmtToCsv();
    OnRenameFiles();
    OnRegisterDlls();
    OnDateTimeSizeOnly();
    OnIgnoreAll();
    OnParseOriginal();
    OnParseCopy();
    OnUseManifest();
    OnTranslationFile();
    OnResume();
    RefreshRadioGroups();
    // The End button's caption is reset to "End" here.
    Controls().SetCaption(IDC_END, "End");
}
