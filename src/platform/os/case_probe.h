// Whether the file system of a local folder tells names apart that differ
// only in letter case. FAT, exFAT and some FUSE and network file systems do
// not: there "README.txt" and "readme.txt" are one file. The answer is
// learned in the folder itself, never guessed from the file system's name.
#pragma once

#include <string>

namespace plat {

enum class CaseSense {
    Tells,  // names that differ only in case are two items
    Folds,  // such names reach one and the same item
};

// Probes the folder (Windows text), or its nearest existing parent when it
// does not exist yet. An entry of the folder is looked up by its name in
// the other case; where the folder holds no entry to ask (an empty folder),
// a probe file in the reserved temporary form is made there, looked up in
// upper case and removed at once. Tells when neither gives an answer
// (nothing can then be written there either).
CaseSense ProbeCaseSense(const std::string& windowsFolder);

}  // namespace plat
