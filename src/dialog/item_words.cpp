/*
 * Keeps the item and criterion words that report texts use: constant tables, and a current copy of
 * each behind one mutex. The Select functions pick a table from the settings and copy it in under
 * the lock, while ItemWord and CriterionWords return copies under the same lock.
 */
#include "dialog/item_words.h"

#include <mutex>

#include "core/settings.h"

namespace {

const ItemWordSet kFolderWords = {"FOLDER", "Folder", "folder", "FOLDERS", "Folders", "folders"};
const ItemWordSet kFileWords = {"FILE", "File", "file", "FILES", "Files", "files"};
const CriterionWordSet kCriterionWords[] = {
    {"DIFFERENT", "Different"},           {"NEWER DATE", "Newer Date"},   {"OLDER DATE", "Older Date"},
    {"DIFFERENT SIZE", "Different Size"}, {"LARGER SIZE", "Larger Size"}, {"SMALLER SIZE", "Smaller Size"},
};

std::mutex g_wordsGuard;
ItemWordSet g_itemWords = kFolderWords;
CriterionWordSet g_criterionWords = kCriterionWords[0];

}  // namespace

std::string ItemWord(int index) {
    // An index outside the six words gives an empty string instead of reading past the array.
    if (index < 0 || index >= static_cast<int>(g_itemWords.size())) return std::string();
    std::lock_guard<std::mutex> lock(g_wordsGuard);
    return g_itemWords[static_cast<std::size_t>(index)];
}

CriterionWordSet CriterionWords() {
    std::lock_guard<std::mutex> lock(g_wordsGuard);
    return g_criterionWords;
}

void SelectItemWords() {
    const ItemWordSet& words = g_pSettings->modeOrg.load() == MODE_FILE ? kFileWords : kFolderWords;
    std::lock_guard<std::mutex> lock(g_wordsGuard);
    g_itemWords = words;
}

void SelectCriterionWords() {
    const int criterion = g_pSettings->updateCriterion;
    const CriterionWordSet& words =
        criterion >= UPDATE_NEWER_DATE && criterion <= UPDATE_SMALLER_SIZE ? kCriterionWords[criterion] : kCriterionWords[0];
    std::lock_guard<std::mutex> lock(g_wordsGuard);
    g_criterionWords = words;
}
