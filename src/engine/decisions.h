// The compare decisions and the time comparison with its compensation offers.
#pragma once

#include <string>

struct ListingItem;
struct RunSettings;

// At the set-up of every pass: every compensation offer is armed again.
void ResetCompensationOffers();

// At the set-up of every pass, with the search state: the translation list
// of "/trans" is read afresh when an ADD first needs it.
void ResetDecisionState();

// What a decision on a candidate entry tells the scan of the TargetSide
// listing; a negative value ends the pass with that result (RUN_FATAL).
inline constexpr int kScanNextLine = 0;    // go on with the next line
inline constexpr int kScanBackToScan = 1;  // the same entry goes back to the other-keys rule
inline constexpr int kScanEndSearch = 2;   // the search ends; its outcome follows from matched

// The candidate decisions, for the item and the entry that the search has
// just built (g_targetEntry). Both are files unless said otherwise.
// The search key equals the entry's key.
[[nodiscard]] int DecideSameKey(RunSettings& settings, const ListingItem& item);
// "/dttmsize": the names are equal, the keys differ.
[[nodiscard]] int DecideSameName(RunSettings& settings, const ListingItem& item);
// "/dttmsize": a pair of the same name that differs; also a folder and a
// file of the same name at the same relative place.
[[nodiscard]] int DecideSameNameButDifferent(RunSettings& settings, const ListingItem& item);
// By content: a folder and a file of the same name at the same relative
// place. With UPDATE the COPY item is replaced by the ORIGINAL item and the
// search ends; otherwise the scan goes on.
[[nodiscard]] int DecideOtherKind(RunSettings& settings, const ListingItem& item);

// The outcome of the whole search: the match, or not found (with the ADD
// or the PRUNE). RESULT_OK, or RUN_FATAL when the pass ends.
[[nodiscard]] int DecideMatch(RunSettings& settings, const ListingItem& item);
[[nodiscard]] int DecideNotFound(RunSettings& settings, const ListingItem& item);

// The upper-case word of the update criterion: "DIFFERENT", "NEWER DATE",
// "OLDER DATE", "DIFFERENT SIZE", "LARGER SIZE" or "SMALLER SIZE".
std::string CriterionWordUpper(int updateCriterion);
