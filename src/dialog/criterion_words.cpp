/*
 * Keeps the pair of criterion words that other threads put into their texts. SelectCriterionWords
 * copies a table entry chosen from g_pSettings under the mutex, and CriterionWords returns a copy
 * under the same mutex.
 */
#include "dialog/criterion_words.h"

#include <mutex>

#include "core/settings.h"

namespace {

const CriterionWordSet kCriterionWords[] = {
    {"DIFFERENT", "Different"},           {"NEWER DATE", "Newer Date"},   {"OLDER DATE", "Older Date"},
    {"DIFFERENT SIZE", "Different Size"}, {"LARGER SIZE", "Larger Size"}, {"SMALLER SIZE", "Smaller Size"},
};

std::mutex g_wordsGuard;
CriterionWordSet g_criterionWords = kCriterionWords[0];

}  // namespace

CriterionWordSet CriterionWords() {
    std::lock_guard<std::mutex> lock(g_wordsGuard);
    return g_criterionWords;
}

void SelectCriterionWords() {
    const int criterion = g_pSettings->updateCriterion;
    // The criterion value indexes the table directly; any value outside the range gives entry 0.
    const CriterionWordSet& words =
        criterion >= UPDATE_NEWER_DATE && criterion <= UPDATE_SMALLER_SIZE ? kCriterionWords[criterion] : kCriterionWords[0];
    std::lock_guard<std::mutex> lock(g_wordsGuard);
    g_criterionWords = words;
}
