// Comparing ahead of the walk: in content mode the comparisons of the
// compare pass (and of the prune pass) are independent reads of file pairs. While the walk handles
// its item, worker threads read the pairs that the SourceSide listing says
// come next (the ORIGINAL file and the COPY file at the same place) and note
// each pair they find identical, by the identities of its two files. The
// walk itself decides, acts, logs and searches exactly as it would alone:
// its file-pair routine only leaves out the reading of a pair whose open
// files still have the identities noted (a pair that moved in any way is
// read again), and a pair the workers found different, could not read or
// have not reached is read by the walk as always. The workers only read.
#pragma once

#include <cstddef>

struct RunSettings;

// Starts the workers for the pass about to walk, when it is a pass in
// content mode between two local folders (and the machine has more than
// one core): the compare pass, and the prune pass, which compares the same
// pairs again from the COPY's side (a pair already noted is not read
// again); they stop when the returned scope ends, or at StopFlag.
class CompareAheadScope {
public:
    explicit CompareAheadScope(RunSettings& settings);
    ~CompareAheadScope();
    CompareAheadScope(const CompareAheadScope&) = delete;
    CompareAheadScope& operator=(const CompareAheadScope&) = delete;
};

// The walk's place in the SourceSide listing, told by the walk: a worker
// leaves out the pairs the walk has passed already.
void TellCompareAheadPosition(std::size_t readPosition);
