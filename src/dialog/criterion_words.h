// The current criterion words: the dialog chooses them from the update
// criterion (on the user-interface thread), the texts of other threads read
// them. Both sides go through a lock, so a reader always gets a whole set.
#pragma once

#include <array>
#include <string>

// Upper case first, then mixed case.
using CriterionWordSet = std::array<std::string, 2>;

// A copy of the current words ("DIFFERENT"/"Different" at first).
CriterionWordSet CriterionWords();

// From RunSettings: the pair of updateCriterion (1 to 5), else DIFFERENT.
void SelectCriterionWords();
