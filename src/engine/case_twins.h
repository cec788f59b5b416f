// Names of the ORIGINAL that differ only in letter case, for a COPY whose
// file system folds case (a FAT or exFAT stick): there both names would be
// one file, and two folders one folder, so that each twin overwrites the
// other on every run. Of each set of twins the first in the ORIGINAL's
// listing is carried; the others, and everything inside a folder left out,
// are left out of both passes and reported.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct CaseTwinNote {
    std::string carried;  // the full path of the twin that is carried
    std::string leftOut;  // the full path of the one left out
    bool folder = false;  // the one left out is a folder
};

struct CaseTwins {
    // The lines of the listing that hold a left-out item: [start, end).
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    // One for each twin left out, in the listing's order; none for the
    // items inside a folder left out.
    std::vector<CaseTwinNote> notes;
    // The relative paths of the items left out.
    std::unordered_set<std::string> leftOut;
    // Their upper-case forms, less those that an item carried has as well.
    std::unordered_set<std::string> leftOutOnly;

    // True for a COPY item (its path below the COPY's root) that stands for
    // an item left out: it is that item or lies inside it, or it reaches it
    // by case and no item carried is reached so. The prune pass leaves it
    // alone: it is neither compared nor pruned.
    bool StandFor(const std::string& relativeItemPath) const;
};

// Finds the twins of the ORIGINAL's listing (the dir layout, its root with a
// final "\"). Without subfolders folder entries are not synchronised and
// take no part.
CaseTwins FindCaseTwins(std::string_view listing, const std::string& root, bool subdir);

// Makes each line of a left-out item an empty line: the walk and the search
// pass over it as over a blank line; line ends stay as they are.
void BlankCaseTwinLines(char* listing, const CaseTwins& twins);

// The log line of a twin left out.
std::string CaseTwinNoteText(const CaseTwinNote& note);

// On a COPY that folds case, each name of the COPY's listing (in its folder
// headers and its entries) that reaches an item of the ORIGINAL's listing
// by case alone is given that item's spelling, in place (the lengths stay
// as they are): the COPY's "Docs" is the ORIGINAL's "docs" there, as the
// COPY's file system has it, and both passes match it so. The ORIGINAL's
// listing has its left-out twins blanked already, so that each name it
// holds reaches one item of the COPY at most. Roots end with "\".
void SpellCopyAsOriginal(char* copyListing, std::size_t copyLength, const std::string& copyRoot,
                         std::string_view originalListing, const std::string& originalRoot, bool subdir);
