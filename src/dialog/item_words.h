// The current item words and criterion words: the dialog chooses them from
// the ORIGINAL's mode and the update criterion (on the user-interface
// thread), the report texts of the run thread read them. Both sides go
// through a lock, so a reader always gets a whole set.
#pragma once

#include <array>
#include <string>

// The six item words: singular upper, mixed and lower case, then the plural.
enum ItemWordIndex : int {
    ITEM_WORD_UPPER = 0,
    ITEM_WORD_MIXED = 1,
    ITEM_WORD_LOWER = 2,
    ITEMS_WORD_UPPER = 3,
    ITEMS_WORD_MIXED = 4,
    ITEMS_WORD_LOWER = 5,
};
using ItemWordSet = std::array<std::string, 6>;
// Upper case first, then mixed case.
using CriterionWordSet = std::array<std::string, 2>;

// Copies of the current words ("FOLDER"... and "DIFFERENT"/"Different" at first).
std::string ItemWord(int index);
CriterionWordSet CriterionWords();

// From RunSettings: the ORIGINAL in file mode gives the file words, any other
// mode the folder words.
void SelectItemWords();
// From RunSettings: the pair of updateCriterion (1 to 5), else DIFFERENT.
void SelectCriterionWords();
