// The file-pair routine: the one place of the engine that opens two files
// and reads their contents. It compares an ORIGINAL file with its COPY chunk
// by chunk, completes a differing COPY from its first differing chunk and
// verifies it, or converts a convertible ORIGINAL into an output file in
// the COPY. A completed COPY file and a conversion output are made whole
// beside the file they replace, which goes to the recycle folder only when
// the new one takes its place.
#pragma once

#include <string>

struct RunSettings;

// What the file-pair routine found or did.
using FilePairResult = int;
inline constexpr FilePairResult kPairIdentical = 1;     // also: the ORIGINAL and the output path are both folders
inline constexpr FilePairResult kPairDifferent = 2;     // nothing was done to the COPY
inline constexpr FilePairResult kPairDone = 3;          // completed and verified, or converted
inline constexpr FilePairResult kPairVerifyFailed = 4;  // completed, but the verification found a difference or failed
inline constexpr FilePairResult kPairSkipped = 5;       // ABORT to the completion or conversion question
inline constexpr FilePairResult kPairError = -1;        // a file error or refusal was reported; the run goes on
inline constexpr FilePairResult kPairAbort = -6;        // ABORT in the error box
inline constexpr FilePairResult kPairStopped = -7;      // StopFlag was seen

// Compares, completes or converts one pair; run thread of a pass only.
//
// copyPath is the COPY file, or for a conversion the output file. A
// conversion is made when a conversion switch and the matching flag of
// ItemConvertFlags are both set; otherwise the call compares, and completes
// from the first differing chunk when binaryComplete asks for it (forAdd 1
// with add on, or update on). forAdd is 1 only for the COPY file that a
// binary-complete ADD makes: it is made from nothing in a new file beside
// its place, verified, and then put there (a file that stands there by
// then goes into the recycle folder first, as PRUNE moves it); until then
// no file stands under its name, and one that fails is removed. Every other
// completion writes a copy of the COPY file from the first differing chunk
// on, verifies it and puts it in place (the old file into the recycle
// folder); one that fails its verification is removed, and the COPY file
// stays as it was. A conversion writes its output beside the previous one
// the same way, and a failed conversion leaves that one as it was.
//
// The pass's read buffers (kPairInputBuffer, kPairOutputBuffer) of
// ReadBufferSize bytes hold one chunk of each file; the files are kept in
// the pass's open-file slots while the call runs.
[[nodiscard]] FilePairResult VerifyCompleteConvertFile(RunSettings& settings, int itemIsFolder, const std::string& originalPath,
                                         const std::string& copyPath, int forAdd, int forUpdate);

namespace plat {
struct FileIdentity;
}

// Takes note that the two files of these identities (settled, see
// FileIdentity) were read in full and found identical, or that the second
// was made as a copy of the first (with the ORIGINAL's identity as the
// copy held it and the COPY file's as the copy put it in place): the file-pair
// routine then takes a pair whose open files still have exactly these
// identities as identical without reading it. Any thread.
void RememberIdenticalPair(const plat::FileIdentity& a, const plat::FileIdentity& b);
// Takes note that the copy of this run made the second file from the first
// (with the identities as RememberIdenticalPair takes them), and, where
// both are settled, that the pair is identical. A pair so made that the
// prune pass finds different is reported as a file that changed while or
// after it was copied, and the pass ends with errors. Any thread.
void RememberCopiedPair(const plat::FileIdentity& original, const plat::FileIdentity& copy);
// True when such a note stands for the two files as they are now. Any thread.
bool KnownIdenticalPair(const plat::FileIdentity& a, const plat::FileIdentity& b);
// Lets go of every such note and its memory (once no pass can use them).
void ForgetIdenticalPairs();
