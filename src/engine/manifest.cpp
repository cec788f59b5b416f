// The manifest list: its entries cut out of a raw manifest by a delimiter,
// sorted by the interpreter's "sort", loaded in upper case and looked up for
// every item; the comparison of its hits with its size at the end of a pass;
// and the translation list that every match of the compare pass adds to.
#include "engine/manifest.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

namespace {

constexpr unsigned kReadShared = plat::File::modeRead | plat::File::shareDenyNone;
// The manifest's work files are made anew and read back only as made.
constexpr unsigned kCreateShared =
    plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone | plat::File::createFresh;
constexpr unsigned kReadOwn = kReadShared | plat::File::ownWorkFile;

// Bytes of the upper-cased sorted list in the search buffer.
std::size_t g_searchLength = 0;

bool Stopped() { return StopFlag.load() == 1; }

void PostStatus(const RunSettings& settings) { plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0); }

void OkBox(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

void UpperAscii(char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (data[i] >= 'a' && data[i] <= 'z') data[i] = static_cast<char>(data[i] - 'a' + 'A');
}

std::string UpperAscii(std::string text) {
    UpperAscii(text.data(), text.size());
    return text;
}

// A report with the side status lines cleared, and an OK box when asked.
void ReportFailure(RunSettings& settings, const std::string& text, bool box) {
    ReportClearingSides(settings, text);
    if (box) OkBox(text);
}

// The same for a file error: the log (and the box) carry the text, " --- "
// and the system's description of the error.
void ReportFileError(RunSettings& settings, const std::string& text, const plat::FileException& e, bool box) {
    sourceStatusLine.Clear(settings);
    targetStatusLine.Clear(settings);
    settings.SetStatusLine(1, text);
    const std::string logged = text + " --- " + e.Description();
    PostLogMessage(logged);
    PostStatus(settings);
    if (box) OkBox(logged);
}

void ReportReadError(RunSettings& settings, const std::string& path, const plat::FileException& e, bool box) {
    ReportFileError(settings, PrintfText("ERROR reading file: %s Cause: %d", path.c_str(), e.cause), e, box);
}

// Opens one file of the builder into its pass slot: RESULT_OK, or
// RESULT_FAILED after the report and the box.
int OpenForBuild(RunSettings& settings, std::unique_ptr<plat::File>& slot, const std::string& path,
                 unsigned flags) {
    try {
        slot = std::make_unique<plat::File>(path, flags);
        return RESULT_OK;
    } catch (const plat::FileException& e) {
        ReportFileError(settings, PrintfText("File ERROR!: %s", path.c_str()), e, true);
    } catch (const std::exception& e) {
        ReportFailure(settings, PrintfText("General ERROR!: %s", path.c_str()) + " --- " + ExceptionCause(e), true);
    }
    slot.reset();
    return RESULT_FAILED;
}

// The number of bytes a read buffer may take: ReadBufferSize, and never more
// than the buffer holds.
std::size_t ReadLimit(const RunBuffer& buffer) {
    return std::min(static_cast<std::size_t>(std::max(ReadBufferSize, 0)), buffer.Size());
}

void ReportTooLarge(RunSettings& settings, const std::string& path, bool box) {
    ReportFailure(settings, PrintfText("File: %s is too large for buffer size: %d", path.c_str(), ReadBufferSize),
                  box);
}

// While every question answers itself ("/ignore", so that no answer can
// end the pass at a line), the lines of the list are gathered and written a
// piece at a time: a write per match costs more than the rest of the
// match. A piece that fails is gone through line by line: the lines it
// wrote whole stay, the line it stopped in is reported with its error, and
// each line after it is written and reported as it would have been on its
// own (the reports then come after the items' MATCH lines).
struct GatheredLines {
    std::string text;
    struct Line {
        std::string source, target;
        std::size_t end;  // where the line ends in text
    };
    std::vector<Line> lines;
};
GatheredLines g_gathered;

}  // namespace

void ResetManifestState() {
    manifestTotal = 0;
    manifestHits = 0;
    manifestHitSeen = 0;
    g_searchLength = 0;
    // Every walk writes what it gathered when it ends; a pass begins with none.
    g_gathered = GatheredLines();
}

int BuildManifest(RunSettings& settings, const std::string& unsortedPath) {
    const std::string& rawPath = settings.manifestPath;
    const std::string& delimiterPath = settings.delimiterPath;

    if (OpenForBuild(settings, g_passFiles.rawManifest, rawPath, kReadShared) != RESULT_OK) return RESULT_FAILED;
    if (OpenForBuild(settings, g_passFiles.delimiterFile, delimiterPath, kReadShared) != RESULT_OK) return RESULT_FAILED;
    if (OpenForBuild(settings, g_passFiles.unsortedManifest, unsortedPath, kCreateShared) != RESULT_OK) return RESULT_FAILED;

    if (Stopped()) return RUN_STOPPED;

    // The delimiter: the bytes of its file, at most one less than its buffer.
    RunBuffer& delimiterBuffer = RunBuffers[kDelimiterBuffer];
    std::size_t delimiterLength = 0;
    try {
        const std::size_t limit = std::min(kDelimiterBufferSize - 1, delimiterBuffer.Size());
        delimiterLength = g_passFiles.delimiterFile->ReadFull(delimiterBuffer.Data(), limit);
    } catch (const plat::FileException& e) {
        ReportReadError(settings, delimiterPath, e, true);
        return RESULT_FAILED;
    }

    if (Stopped()) return RUN_STOPPED;

    // A raw manifest that fills the buffer may be longer than the buffer
    // can tell: it is refused, never read in part.
    RunBuffer& rawBuffer = RunBuffers[kManifestRawBuffer];
    const std::size_t rawLimit = ReadLimit(rawBuffer);
    std::size_t rawLength = 0;
    try {
        rawLength = g_passFiles.rawManifest->ReadFull(rawBuffer.Data(), rawLimit);
    } catch (const plat::FileException& e) {
        ReportReadError(settings, rawPath, e, true);
        return RESULT_FAILED;
    }
    if (rawLength >= rawLimit) {
        ReportTooLarge(settings, rawPath, true);
        return RESULT_FAILED;
    }

    // Each delimiter found gives the rest of its line as an entry, ended by
    // CR LF; the next search starts right after the delimiter, so an entry
    // that holds the delimiter again gives a second one. The list is built
    // to one byte less than its buffer, so that the sorted list (the same
    // lines) always fits the buffer it is read into.
    const std::string_view data(rawBuffer.Data(), rawLength);
    const std::string_view delimiter(delimiterBuffer.Data(), delimiterLength);
    RunBuffer& buildBuffer = RunBuffers[kManifestBuildBuffer];
    const std::size_t buildLimit = ReadLimit(buildBuffer) > 0 ? ReadLimit(buildBuffer) - 1 : 0;
    char* built = buildBuffer.Data();
    std::size_t builtLength = 0;
    if (!delimiter.empty()) {
        if (Stopped()) return RUN_STOPPED;
        std::size_t position = 0;
        while (position < data.size()) {
            const std::size_t found = data.find(delimiter, position);
            if (found == std::string_view::npos) break;
            const std::size_t start = found + delimiter.size();
            std::size_t end = data.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = data.size();
            const std::size_t length = end - start;
            if (builtLength + length + 2 > buildLimit) {
                ReportTooLarge(settings, unsortedPath, true);
                return RESULT_FAILED;
            }
            std::memcpy(built + builtLength, data.data() + start, length);
            builtLength += length;
            built[builtLength++] = '\r';
            built[builtLength++] = '\n';
            ++manifestTotal;
            position = start;
            if (Stopped()) return RUN_STOPPED;
        }
    }

    if (manifestTotal == 0) {
        ReportFailure(settings,
                      PrintfText("Could not find any delimiters from file: %s in File: %s", delimiterPath.c_str(),
                                 rawPath.c_str()),
                      true);
        return RESULT_FAILED;
    }

    // The list is closed before it is reported as written, so that an
    // error of the close is reported as the write error it is.
    ReportClearingSides(settings, PrintfText("Raw Manifest File: %s parsed successfully using Delimiter file: %s",
                                             rawPath.c_str(), delimiterPath.c_str()));
    try {
        g_passFiles.unsortedManifest->Write(built, builtLength);
        g_passFiles.unsortedManifest->Close();
    } catch (const plat::FileException& e) {
        ReportFileError(settings, PrintfText("File ERROR!: %s", unsortedPath.c_str()), e, true);
        ReportFileError(settings, PrintfText("Error writing file: %s Cause: %d", unsortedPath.c_str(), e.cause), e,
                        true);
        return RESULT_FAILED;
    }
    g_passFiles.unsortedManifest.reset();
    ReportClearingSides(settings,
                        PrintfText("Unsorted Manifest File: %s written successfully with %d files listed in it.",
                                   unsortedPath.c_str(), manifestTotal));
    return RESULT_OK;
}

RunResult ManifestStep(RunSettings& settings) {
    if (!settings.manifestGiven) return RUN_OK;
    const std::string& unsorted = g_workFiles.manifestUnsorted;
    const std::string& sorted = g_workFiles.manifestSorted;

    if (BuildManifest(settings, unsorted) != RESULT_OK) {
        ReportClearingSides(settings,
                            PrintfText("PROCESSING OF MANIFEST LIST: %s FAILED!", settings.manifestPath.c_str()));
        return RUN_FATAL;
    }

    // The sorted list of an earlier pass goes first, so that nothing of it
    // can be loaded as this pass's list. A sort that fails ends the pass
    // with its own report, never with "SORTED".
    plat::DeleteFileAt(sorted);
    const int sortExit = QuotableInCommand(unsorted) && QuotableInCommand(sorted)
                             ? RunShellCommand(PrintfText("sort \"%s\" /o \"%s\"", unsorted.c_str(), sorted.c_str()))
                             : kRefusedCommand;
    if (sortExit != 0) {
        ReportClearingSides(settings, PrintfText("Unsorted Manifest File: %s could *NOT* be SORTED to file: %s "
                                                 "( EXIT CODE %d )",
                                                 unsorted.c_str(), sorted.c_str(), sortExit));
        return RUN_FATAL;
    }
    ReportClearingSides(settings,
                        PrintfText("Unsorted Manifest File: %s SORTED to file: %s", unsorted.c_str(), sorted.c_str()));

    // The sorted list is read whole and searched in upper case.
    const std::string openText = PrintfText("ERROR opening manifest list: %s", sorted.c_str());
    try {
        g_passFiles.sortedManifest = std::make_unique<plat::File>(sorted, kReadOwn);
    } catch (const plat::FileException& e) {
        g_passFiles.sortedManifest.reset();
        ReportFileError(settings, openText, e, false);
        return RUN_FATAL;
    } catch (const std::exception& e) {
        g_passFiles.sortedManifest.reset();
        ReportFailure(settings, openText + "! --- " + ExceptionCause(e), false);
        return RUN_FATAL;
    }
    RunBuffer& sortedBuffer = RunBuffers[kManifestSortedBuffer];
    RunBuffer& searchBuffer = RunBuffers[kManifestSearchBuffer];
    const std::size_t limit = std::min(ReadLimit(sortedBuffer), ReadLimit(searchBuffer));
    std::size_t length = 0;
    try {
        length = g_passFiles.sortedManifest->ReadFull(sortedBuffer.Data(), limit);
    } catch (const plat::FileException& e) {
        ReportReadError(settings, sorted, e, false);
        return RUN_FATAL;
    }
    // A list that fills the buffer may be longer than the buffer can tell.
    if (length >= limit) {
        ReportTooLarge(settings, sorted, false);
        return RUN_FATAL;
    }
    std::memcpy(searchBuffer.Data(), sortedBuffer.Data(), length);
    UpperAscii(searchBuffer.Data(), length);
    g_searchLength = length;
    return RUN_OK;
}

int ManifestCheck(RunSettings& settings, const ListingItem& item) {
    if (!settings.manifestGiven) return kItemGoOn;
    // The full path anywhere in the list, without regard to case; an item
    // the list does not name is passed over without a word.
    const std::string_view list(RunBuffers[kManifestSearchBuffer].Data(), g_searchLength);
    if (item.fullPath.empty() || list.find(UpperAscii(item.fullPath)) == std::string_view::npos) return kItemSkip;
    ++manifestHits;
    manifestHitSeen = 1;
    const std::string text =
        PrintfText("File: %s validated in Manifest List: %s; So Far Hit: %d ---- Comparing against copy...",
                   item.shortPath.c_str(), g_workFiles.manifestSorted.c_str(), manifestHits);
    sourceStatusLine.Clear(settings);
    targetStatusLine.Clear(settings);
    settings.SetStatusLine(1, text);
    PostLogMessage(text);
    return kItemGoOn;
}

void ManifestEndOfPassCheck(RunSettings& settings) {
    if (!settings.manifestGiven) return;
    if (manifestHitSeen == 0) {
        CompareSummaryCode = RUN_NO_MANIFEST_MATCH;
        return;
    }
    // Fewer hits than entries (a box follows) or more (logged only).
    if (manifestHits == manifestTotal) return;
    const bool fewer = manifestHits < manifestTotal;
    g_reportText =
        fewer ? PrintfText("WARNING: Manifest List File Hits = %d which is FEWER THAN Manifest List File Total = %d "
                           "suggesting that files are MISSING in ORIGINAL.",
                           manifestHits, manifestTotal)
              : PrintfText("WARNING: Manifest List File Hits = %d which is GREATER THAN Manifest List File Total = %d "
                           "suggesting that there are DUPLICATE files in ORIGINAL.",
                           manifestHits, manifestTotal);
    ReportFailure(settings, g_reportText, fewer);
}

namespace {
// The translation list whose file position is known to be its end.
const plat::File* g_translationListAtEnd = nullptr;

// The two error boxes of a line that could not be written: RUN_OK, or
// RUN_FATAL after ABORT to either.
RunResult ReportTranslationWriteError(RunSettings& settings, const std::string& sourcePath, const std::string& targetPath,
                                const plat::FileException& e) {
    auto ask = [&settings, &e](const std::string& text) {
        g_reportText = text + " --- " + e.Description();
        settings.SetStatusLine(1, text);
        PostLogMessage(g_reportText);
        PostStatus(settings);
        return ShowErrorBox(settings, g_reportText);
    };
    if (ask(PrintfText("File ERROR!: %s and %s", sourcePath.c_str(), targetPath.c_str())) == BOX_ABORT)
        return RUN_FATAL;
    if (ask(PrintfText("ERROR writing file: %s Cause: %d", g_workFiles.translationList.c_str(), e.cause)) == BOX_ABORT)
        return RUN_FATAL;
    return RUN_OK;
}

// Appends text (whole lines) where the translation list ends; throws what
// the write throws.
void AppendToTranslationList(const std::string& text) {
    if (!g_passFiles.translationList) throw plat::FileException(plat::causeInvalidFile, 0, g_workFiles.translationList);
    // Only this pass writes its list, line after line: once at its end, the
    // file stays there until a write fails.
    if (g_translationListAtEnd != g_passFiles.translationList.get()) g_passFiles.translationList->SeekToEnd();
    g_translationListAtEnd = nullptr;
    g_passFiles.translationList->Write(text.data(), text.size());
    g_translationListAtEnd = g_passFiles.translationList.get();
}

// Appends one line: RUN_OK, or RUN_FATAL after ABORT to one of the boxes
// of a write that fails.
RunResult AppendTranslationLine(RunSettings& settings, const std::string& sourcePath, const std::string& targetPath,
                          const std::string& line) {
    try {
        AppendToTranslationList(line);
    } catch (const plat::FileException& e) {
        return ReportTranslationWriteError(settings, sourcePath, targetPath, e);
    }
    return RUN_OK;
}

constexpr std::size_t kGatheredPiece = 64 * 1024;

RunResult WriteGatheredLines(RunSettings& settings) {
    if (g_gathered.lines.empty()) return RUN_OK;
    GatheredLines taken = std::move(g_gathered);
    g_gathered = GatheredLines();
    std::int64_t start = -1;
    try {
        if (g_passFiles.translationList)
            start = g_translationListAtEnd == g_passFiles.translationList.get() ? g_passFiles.translationList->GetPosition()
                                                                              : g_passFiles.translationList->SeekToEnd();
        AppendToTranslationList(taken.text);
        return RUN_OK;
    } catch (const plat::FileException& e) {
        // What the piece wrote before it failed.
        std::size_t written = 0;
        try {
            if (start >= 0)
                written = static_cast<std::size_t>(
                    std::max<std::int64_t>(0, g_passFiles.translationList->GetPosition() - start));
        } catch (const plat::FileException&) {
        }
        std::size_t begin = 0;
        for (const GatheredLines::Line& line : taken.lines) {
            RunResult r = RUN_OK;
            if (written >= line.end)
                r = RUN_OK;  // written whole
            else if (written > begin)
                r = ReportTranslationWriteError(settings, line.source, line.target, e);
            else
                r = AppendTranslationLine(settings, line.source, line.target,
                                          taken.text.substr(begin, line.end - begin));
            if (r != RUN_OK) return r;
            begin = line.end;
        }
    }
    return RUN_OK;
}
}  // namespace

RunResult WriteTranslationLine(RunSettings& settings, const std::string& sourcePath, const std::string& targetPath) {
    // The line holds both paths whole, whatever their length.
    const std::string line = "SRC: " + sourcePath + ", TAR: " + targetPath + "\n";
    if (settings.ignoreAll.load() == 1) {
        g_gathered.text += line;
        g_gathered.lines.push_back({sourcePath, targetPath, g_gathered.text.size()});
        PostLogMessage("MATCH @ " + line);
        return g_gathered.text.size() >= kGatheredPiece ? WriteGatheredLines(settings) : RUN_OK;
    }
    // The lines gathered before go first, so that the list keeps its order.
    if (WriteGatheredLines(settings) != RUN_OK) return RUN_FATAL;
    if (AppendTranslationLine(settings, sourcePath, targetPath, line) != RUN_OK) return RUN_FATAL;
    PostLogMessage("MATCH @ " + line);
    return RUN_OK;
}

RunResult FlushTranslationList(RunSettings& settings) { return WriteGatheredLines(settings); }
