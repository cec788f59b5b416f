// The manifest list: built and sorted before the walk, checked for every
// item, compared with its hits at the end of the pass; and the translation
// list that every match of the compare pass adds a line to.
#pragma once

#include <string>

struct ListingItem;
struct RunSettings;

// At the set-up of every pass: the manifest counters start from 0.
void ResetManifestState();

// After both listings were read. Without a manifest in use nothing happens:
// 0. With one, builds, sorts and loads the list: 0, or -6 after "PROCESSING
// OF MANIFEST LIST: %s FAILED!" (the pass ends).
int ManifestStep(RunSettings& settings);

// For every item of the walk: kItemGoOn when no manifest is in use or the
// list names the item, kItemSkip when it does not.
int ManifestCheck(RunSettings& settings, const ListingItem& item);

// Called by the end of the pass: the -5 summary code or the count warnings.
void ManifestEndOfPassCheck(RunSettings& settings);

// Called by the MATCH decision outside the prune pass: appends
// "SRC: %s, TAR: %s\n" to the translation list (PassFiles.translationList)
// and logs it. 0, or -6 after ABORT to one of its error boxes.
int WriteTranslationLine(RunSettings& settings, const std::string& sourcePath, const std::string& targetPath);
