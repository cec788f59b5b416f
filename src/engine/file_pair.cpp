#include "engine/file_pair.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

#include "convert/convert_common.h"
#include "convert/key_fields.h"
#include "convert/lottery.h"
#include "convert/php_array.h"
#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "engine/actions.h"
#include "engine/convert_step.h"
#include "engine/engine_state.h"
#include "engine/item_report.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"

namespace {

// Set for the verification run that a completion starts, and for nothing
// else: that run only compares, the ORIGINAL with the completed file.
bool g_verifyMode = false;
// The completed file that the verification run reads in place of the COPY
// file (whose path its texts name): the new version, not yet in its place.
std::string g_verifiedFile;

struct VerifyModeScope {
    explicit VerifyModeScope(const std::string& completed) {
        g_verifyMode = true;
        g_verifiedFile = completed;
    }
    ~VerifyModeScope() {
        g_verifyMode = false;
        g_verifiedFile.clear();
    }
    VerifyModeScope(const VerifyModeScope&) = delete;
    VerifyModeScope& operator=(const VerifyModeScope&) = delete;
};

// The pairs that the compare pass read in full and found identical without
// acting on them, by the identities of their two files as they stood before
// the reading, and the pairs it made identical by a copy: the ORIGINAL as
// it held still through the copy's reading, the COPY file as the copy
// wrote it, gave it its time and put it in place. Only settled files are
// remembered, so that any change to one after that moment, during the
// reading as well, moves its identity. The prune pass compares the same
// pairs again (its ORIGINAL and COPY sides swapped), and the compare pass
// itself meets the pairs that were compared ahead of it (compare_ahead.h):
// when both files open are still exactly those, a reading could only find
// them identical again, and it is left out. A file of a pair that was
// replaced, written, truncated, touched or had its status changed in
// between is read again.
class IdenticalPairs {
public:
    void Forget() {
        for (auto& shard : shards_) {
            std::lock_guard<std::mutex> lock(shard.mutex);
            decltype(shard.pairs)().swap(shard.pairs);  // the memory too
        }
        std::lock_guard<std::mutex> lock(copiedMutex_);
        decltype(copied_)().swap(copied_);
    }
    // The pair was made by a copy of this run, whether or not it could be
    // noted identical.
    void RememberCopied(const plat::FileIdentity& a, const plat::FileIdentity& b) {
        std::lock_guard<std::mutex> lock(copiedMutex_);
        copied_.insert(Key(a, b));
    }
    bool Copied(const plat::FileIdentity& a, const plat::FileIdentity& b) const {
        std::lock_guard<std::mutex> lock(copiedMutex_);
        return copied_.count(Key(a, b)) != 0;
    }
    void Remember(const plat::FileIdentity& a, const plat::FileIdentity& b) {
        const bool swap = Order(b) < Order(a);
        const plat::FileIdentity& first = swap ? b : a;
        const plat::FileIdentity& second = swap ? a : b;
        const auto key = Key(a, b);
        Shard& shard = ShardOf(key);
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.pairs[key] = Noted{{first.size, second.size},
                                 {first.mtimeNs, second.mtimeNs},
                                 {first.ctimeNs, second.ctimeNs},
                                 std::min(first.readAtNs, second.readAtNs),
                                 {first.timeGiven, second.timeGiven}};
    }
    bool Known(const plat::FileIdentity& a, const plat::FileIdentity& b) const {
        const auto key = Key(a, b);
        const Shard& shard = ShardOf(key);
        std::lock_guard<std::mutex> lock(shard.mutex);
        const auto found = shard.pairs.find(key);
        if (found == shard.pairs.end()) return false;
        const bool swap = Order(b) < Order(a);
        return plat::StillTheFileRead(AsRead(key, found->second, 0), swap ? b : a) &&
               plat::StillTheFileRead(AsRead(key, found->second, 1), swap ? a : b);
    }

private:
    // A pair's two files by device and inode, the file that sorts first first.
    struct PairKey {
        std::uint64_t device[2], inode[2];
        bool operator==(const PairKey& o) const {
            return device[0] == o.device[0] && device[1] == o.device[1] && inode[0] == o.inode[0] &&
                   inode[1] == o.inode[1];
        }
    };
    struct PairHash {
        std::size_t operator()(const PairKey& k) const {
            const std::uint64_t h = (k.inode[0] * 0x9E3779B97F4A7C15ull) ^ (k.inode[1] + 0x632BE59BD9B4E019ull) ^
                                    (k.device[0] << 7) ^ (k.device[1] << 17);
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // The rest of the two identities as they were read (the earlier of the
    // two moments of reading stands for both).
    struct Noted {
        std::int64_t size[2], mtimeNs[2], ctimeNs[2];
        std::int64_t readAtNs;
        bool timeGiven[2];
    };
    static std::pair<std::uint64_t, std::uint64_t> Order(const plat::FileIdentity& f) { return {f.device, f.inode}; }
    static PairKey Key(const plat::FileIdentity& a, const plat::FileIdentity& b) {
        const bool swap = Order(b) < Order(a);
        const plat::FileIdentity& first = swap ? b : a;
        const plat::FileIdentity& second = swap ? a : b;
        return PairKey{{first.device, second.device}, {first.inode, second.inode}};
    }
    static plat::FileIdentity AsRead(const PairKey& key, const Noted& noted, int k) {
        plat::FileIdentity id;
        id.device = key.device[k];
        id.inode = key.inode[k];
        id.size = noted.size[k];
        id.mtimeNs = noted.mtimeNs[k];
        id.ctimeNs = noted.ctimeNs[k];
        id.readAtNs = noted.readAtNs;
        id.timeGiven = noted.timeGiven[k];
        return id;
    }
    // The walk and the workers ask at once: the pairs are spread over
    // shards of their own, each with its lock.
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<PairKey, Noted, PairHash> pairs;
    };
    static constexpr std::size_t kShards = 64;
    static std::size_t ShardIndex(const PairKey& key) {
        const std::uint64_t h = key.inode[0] * 0x9E3779B97F4A7C15ull ^ key.inode[1];
        return static_cast<std::size_t>(h % kShards);
    }
    Shard& ShardOf(const PairKey& key) { return shards_[ShardIndex(key)]; }
    const Shard& ShardOf(const PairKey& key) const { return shards_[ShardIndex(key)]; }

    std::array<Shard, kShards> shards_;
    mutable std::mutex copiedMutex_;
    std::unordered_set<PairKey, PairHash> copied_;
};
IdenticalPairs g_identicalPairs;

enum class ConvertKind { None, Csv, Lot, Eml, Fmt };

constexpr unsigned kOpenReadOnly = plat::File::modeRead | plat::File::shareDenyNone | plat::File::typeBinary;
constexpr unsigned kOpenReadWrite = plat::File::modeReadWrite | plat::File::shareDenyNone | plat::File::typeBinary;
constexpr unsigned kOpenCreated = kOpenReadWrite | plat::File::modeCreate;

constexpr std::size_t kDescriptionLimit = TEXT_BUFFER_SIZE - 1;

// Where a file operation failed: the rows of the file-error table.
enum class FileRow {
    OpenOriginal,  // opening the ORIGINAL
    OpenCopy,      // opening the COPY, the output file or a span file
    ReadCopyFull,  // reading a full chunk of the COPY
    ReadCopyLast,  // reading the last chunk of the COPY
    Write,         // writing a completed chunk, the conversion output or a span file
    Loop,          // anything else in the chunk loop, reading the ORIGINAL among it
};

// The conversion the item's flags and the switches ask for, in the order
// of precedence.
ConvertKind ConversionKindOf(const RunSettings& settings) {
    if (settings.csvToPhp != 0 && ItemConvertFlags.csv != 0) return ConvertKind::Csv;
    if (settings.lotToFrq != 0 && ItemConvertFlags.lot != 0) return ConvertKind::Lot;
    if (settings.emlToCsv != 0 && ItemConvertFlags.eml != 0) return ConvertKind::Eml;
    if (settings.fmtToCsv != 0 && ItemConvertFlags.fmt != 0) return ConvertKind::Fmt;
    return ConvertKind::None;
}

const char* QuestionFormat(ConvertKind kind) {
    switch (kind) {
        case ConvertKind::Csv: return "*CSV TO PHP* FILE CONVERSION REQUIRED NOW: %s to %s.";
        case ConvertKind::Lot: return "*LOT TO FRQ* FILE CONVERSION REQUIRED NOW: %s to %s.";
        case ConvertKind::Eml: return "*EML TO CSV* FILE CONVERSION REQUIRED NOW: %s to %s.";
        case ConvertKind::Fmt: return "*FMT TO CSV* FILE CONVERSION REQUIRED NOW: %s to %s.";
        case ConvertKind::None: break;
    }
    return "FILE *BINARY COMPLETE* REQUIRED NOW: %s to %s.";
}

void PostStatus(RunSettings& settings) { plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0); }

void SetPercentLine(RunSettings& settings) {
    targetStatusLine.Set(settings, PrintfText("PERCENT COMPLETE: %02d", settings.progressValues[0].load()));
}

void SetProgressValue(RunSettings& settings, std::int64_t position, std::int64_t length) {
    if (length == 0) return;
    settings.progressValues[0] = PercentOf(position, length);
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

void ShowOriginalLine(RunSettings& settings, const std::string& originalPath) {
    settings.SetStatusLine(1, "@" + originalPath);
    SetPercentLine(settings);
    PostStatus(settings);
}

// The progress after the opening and after every chunk; nothing is logged.
void ShowProgress(RunSettings& settings, const std::string& originalPath, std::int64_t position,
                  std::int64_t length) {
    SetProgressValue(settings, position, length);
    ShowOriginalLine(settings, originalPath);
}

void CloseSlot(std::unique_ptr<plat::File>& slot) {
    if (slot) slot->Abort();
    slot.reset();
}

void ClosePairFiles() {
    CloseSlot(g_passFiles.pairOriginal);
    CloseSlot(g_passFiles.pairCopy);
    CloseSlot(g_passFiles.pairSpan);
}

void WriteAt(plat::File& file, std::int64_t offset, std::string_view text) {
    file.Seek(offset, plat::File::begin);
    file.Write(text.data(), text.size());
}

// The new version of a COPY file or an output, written in a file of the
// reserved temporary form beside it and put in its place only when it is
// whole (PutNewVersionInPlace): until then the file in its place stays as
// it was, and a run killed meanwhile leaves it so. The file is removed on
// every way out that does not put it in place.
struct NewVersion {
    std::string path;
    ~NewVersion() { Discard(); }
    void Discard() {
        if (!path.empty()) plat::DeleteFileAt(path);
        path.clear();
    }
    // Hands the file over (to be put in place, or as it stands).
    std::string Release() { return std::exchange(path, std::string()); }
};

// A fresh file beside the COPY file or output: empty (created), or a
// copy of the COPY file with its mode (cloned). False with the error.
bool MakeNewVersion(const std::string& beside, bool clone, NewVersion& made, plat::FileException& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = plat::TemporaryPathBeside(beside);
        error = plat::FileException();
        if (clone) {
            if (plat::CopyFileKeepTimes(beside, path, true, &error)) {
                made.path = path;
                return true;
            }
            if (error.osError != EEXIST) return false;
        } else {
            if (plat::GetFileStatus(path).exists) continue;
            plat::File file;
            if (!file.Open(path, kOpenCreated, &error)) return false;
            file.Close();
            made.path = path;
            return true;
        }
    }
    return false;
}

// The new version in the place of the COPY file or output (the old file
// there, if any, into the recycle folder first, with the reports of UPDATE
// or of PRUNE). Done, -6 ABORT in a box of the recycling, or an error.
FilePairResult PutInPlace(RunSettings& settings, NewVersion& made, const std::string& copyPath, bool updateReports) {
    const ItemActionResult put = PutNewVersionInPlace(settings, made.Release(), copyPath, updateReports);
    return put == ACTION_DONE ? kPairDone : put == ACTION_ABORT ? kPairAbort : kPairError;
}

bool IsFolderByCd(const std::string& path) {
    if (!QuotableInCommand(path)) return false;
    return RunShellCommand(PrintfText("cd \"%s\"", path.c_str())) == 0;
}

// The counters that a conversion hands its converter.
struct ConvertCounters {
    std::int64_t rows = 0;
    std::int64_t spanRows = 0;
    std::int64_t columns = -1;
};

// The error exit: the pair's files closed and their slots cleared, then the
// error box with statusLine1.
FilePairResult ErrorExit(RunSettings& settings) {
    ClosePairFiles();
    return ShowErrorBox(settings, settings.StatusLine(1)) == BOX_ABORT ? kPairAbort : kPairError;
}

void SetCounterLines(RunSettings& settings, const ConvertCounters& counters) {
    sourceStatusLine.Set(settings, PrintfText("Total Rows converted: %lld", static_cast<long long>(counters.rows)));
    targetStatusLine.Set(settings, PrintfText("Columns per Row: %lld", static_cast<long long>(counters.columns + 1)));
}

// The conversion-style error exit.
FilePairResult ConversionErrorExit(RunSettings& settings, const std::string& text, const ConvertCounters& counters) {
    settings.SetStatusLine(1, text);
    SetPercentLine(settings);
    g_reportText = text;
    PostLogMessage(g_reportText);
    PostStatus(settings);
    SetCounterLines(settings, counters);
    return ErrorExit(settings);
}

// Reports a failure of the file table and takes the error exit. With the
// file class's error the log line carries its description; the box shows
// the text alone.
FilePairResult FileErrorExit(RunSettings& settings, const std::string& text, bool progressLine,
                             const plat::FileException* error) {
    settings.SetStatusLine(1, text);
    if (progressLine) SetPercentLine(settings);
    if (error) {
        std::string description = error->Description();
        if (description.size() > kDescriptionLimit) description.resize(kDescriptionLimit);
        g_reportText = text + " --- " + description;
        PostLogMessage(g_reportText);
    } else {
        PostLogMessage(text);
    }
    PostStatus(settings);
    return ErrorExit(settings);
}

// The paths a failure report names: the ORIGINAL, the COPY (or output), and
// the file being opened or written (the COPY, the output or a span file).
struct PairPaths {
    const std::string& original;
    const std::string& copy;
    std::string current;
};

FilePairResult ReportFileRow(RunSettings& settings, FileRow row, const PairPaths& paths,
                             const plat::FileException* error) {
    const char* original = paths.original.c_str();
    const int cause = error ? error->cause : 0;
    switch (row) {
        case FileRow::OpenOriginal:
            return FileErrorExit(settings,
                                 error ? PrintfText("File ERROR!: %s", original) : PrintfText("General ERROR!: %s", original),
                                 false, error);
        case FileRow::OpenCopy:
            return FileErrorExit(settings,
                                 error ? PrintfText("File ERROR!: %s", paths.current.c_str())
                                       : PrintfText("General file ERROR: %s", paths.current.c_str()),
                                 true, error);
        case FileRow::ReadCopyFull:
        case FileRow::ReadCopyLast:
            if (!error) return FileErrorExit(settings, PrintfText("General file ERROR: %s", paths.copy.c_str()), true, nullptr);
            return FileErrorExit(settings,
                                 PrintfText(row == FileRow::ReadCopyFull ? "ERROR reading file: %s Cause: %d"
                                                                         : "*ERROR* reading file: %s Cause: %d",
                                            paths.copy.c_str(), cause),
                                 true, error);
        case FileRow::Write:
            if (error)
                return FileErrorExit(settings,
                                     PrintfText("*ERROR* completing file: %s Cause: %d", paths.current.c_str(), cause),
                                     true, error);
            break;
        case FileRow::Loop:
            if (error)
                return FileErrorExit(settings, PrintfText("ERROR reading file: %s Cause: %d", original, cause), false,
                                     error);
            break;
    }
    return FileErrorExit(settings, PrintfText("General ERROR!: %s", original), false, nullptr);
}

std::string MemoryTooSmallText(const std::string& originalPath, std::int64_t length) {
    return PrintfText(
        "WARNING: Memory Buffer TOO SMALL for PROCESSING FILE: %s - PLEASE INCREASE MEMORY BUFFER SIZE AND RERUN.  "
        "SKIPPING PROCESSING THIS FILE.  FILE SIZE: %lld GREATER THAN READ BUFFER: %d",
        originalPath.c_str(), static_cast<long long>(length), ReadBufferSize);
}

// One conversion: the whole ORIGINAL text in hand, the output file open in
// the COPY slot with the header of its kind already written.
struct Conversion {
    RunSettings& settings;
    ConvertKind kind;
    const std::string& originalPath;
    const std::string& outputPath;
    std::int64_t originalLength;
    std::int64_t outputOffset;
    ConvertBuffer& output;
    ConvertCounters& counters;
    PairPaths& paths;
    FileRow& row;

    // A converter's or closing call's result other than 0, reported.
    FilePairResult ConverterFailed(int result) {
        if (result == CONVERT_OUTPUT_FULL) {
            ReportStatus(settings, MemoryTooSmallText(originalPath, originalLength));
            return ErrorExit(settings);
        }
        return ConversionErrorExit(
            settings, PrintfText("*ERROR* converting file: %s to %s", originalPath.c_str(), outputPath.c_str()),
            counters);
    }

    void WriteOutput(std::int64_t offset, std::string_view text) {
        row = FileRow::Write;
        paths.current = outputPath;
        WriteAt(*g_passFiles.pairCopy, offset, text);
        row = FileRow::Loop;
    }

    // The span files of a ".csv" file, one for every closed span with rows.
    FilePairResult WriteSpanFiles() {
        const int spans = SpanTable.count < kSpanTableEntries ? SpanTable.count : kSpanTableEntries;
        for (int i = 0; i < spans; ++i) {
            if (StopFlag.load() == 1) return kPairStopped;
            if (SpanTable.rows[static_cast<std::size_t>(i)] == 0) continue;
            ConvertBuffer span(static_cast<std::size_t>(ReadBufferSize));
            int r = WritePhpHeader(span);
            if (r == 0) r = WritePhpSpanFooter(i, span, output, counters.rows, counters.spanRows, counters.columns);
            if (r != 0) return ConverterFailed(r);
            const std::string spanPath =
                PrintfText("%s_%04d%s", outputPath.substr(0, outputPath.size() - 4).c_str(), i, ".php");
            paths.current = spanPath;
            row = FileRow::OpenCopy;
            auto file = std::make_unique<plat::File>();
            plat::FileException error;
            if (!file->Open(spanPath, kOpenCreated, &error)) return ReportFileRow(settings, row, paths, &error);
            g_passFiles.pairSpan = std::move(file);
            row = FileRow::Write;
            WriteAt(*g_passFiles.pairSpan, 0, span.Text());
            g_passFiles.pairSpan->Close();
            g_passFiles.pairSpan.reset();
            row = FileRow::Loop;
        }
        return 0;
    }

    // The text converted by its kind's converter and written into the
    // output; 0 when the output is written. An empty text and one with a
    // NUL byte are refused.
    FilePairResult Run(std::string_view text) {
        output.Clear();
        if (originalLength == 0)
            return ConversionErrorExit(
                settings,
                PrintfText("*ERROR* converting file - ORIGINAL File is Empty ( Zero Bytes in Length ): %s to %s",
                           originalPath.c_str(), outputPath.c_str()),
                counters);
        if (text.find('\0') != std::string_view::npos) {
            settings.SetStatusLine(
                1, PrintfText("*ERROR*: NULL Characters - Value Hex 00 - Found in %s - RECOMMEND CONVERTING THE NULLs "
                              "TO TABs - Value Hex 09 - BEFORE PROCESSING.",
                              originalPath.c_str()));
            SetPercentLine(settings);
            PostLogMessage(settings.StatusLine(1));
            PostLogMessage(targetStatusLine.Get(settings));
            PostStatus(settings);
            return ErrorExit(settings);
        }
        switch (kind) {
            case ConvertKind::Csv: return ToPhpArray(text);
            case ConvertKind::Lot: return ToFrequencyReport(text);
            case ConvertKind::Eml: return ToKeyFieldList(text, 1);
            case ConvertKind::Fmt: return ToKeyFieldList(text, 0);
            case ConvertKind::None: break;
        }
        return 0;
    }

    // A table: its rows after the PHP header, a file of its own for every
    // closed span, then the footer after the rows.
    FilePairResult ToPhpArray(std::string_view text) {
        int r = ConvertCsvToPhp(settings, text, output, counters.rows, counters.spanRows, counters.columns);
        if (r != 0) return ConverterFailed(r);
        WriteOutput(outputOffset, output.Text());
        if (settings.csvToPhpSpan >= 1) {
            const FilePairResult spans = WriteSpanFiles();
            if (spans != 0) return spans;
        }
        const std::int64_t rowsLength = static_cast<std::int64_t>(output.Size());
        output.Clear();
        r = WritePhpFooter(output, counters.rows, counters.spanRows, counters.columns);
        if (r != 0) return ConverterFailed(r);
        WriteOutput(outputOffset + rowsLength, output.Text());
        return 0;
    }

    // Lottery results: the converter leaves nothing to write, and the
    // report of the frequencies is the whole file.
    FilePairResult ToFrequencyReport(std::string_view text) {
        int r = ParseLotteryResults(settings, text, output, counters.rows, counters.columns);
        if (r != 0) return ConverterFailed(r);
        WriteOutput(outputOffset, output.Text());
        r = WriteLotFrequencyReport(settings, output);
        if (r != 0) return ConverterFailed(r);
        WriteOutput(0, output.Text());
        return 0;
    }

    // E-mail addresses (emailMode 1) or key fields: the list, written
    // again after the totals are reported.
    FilePairResult ToKeyFieldList(std::string_view text, int emailMode) {
        int r = ExtractKeyFields(settings, text, output, counters.rows, counters.columns, emailMode);
        if (r != 0) return ConverterFailed(r);
        WriteOutput(outputOffset, output.Text());
        r = ReportKeyFieldTotals(settings, counters.rows, counters.columns, emailMode);
        if (r != 0) return ConverterFailed(r);
        WriteOutput(outputOffset, output.Text());
        return 0;
    }
};

}  // namespace

void RememberIdenticalPair(const plat::FileIdentity& a, const plat::FileIdentity& b) {
    if (a.settled && b.settled) g_identicalPairs.Remember(a, b);
}

void RememberCopiedPair(const plat::FileIdentity& original, const plat::FileIdentity& copy) {
    if (original.inode == 0 || copy.inode == 0) return;
    g_identicalPairs.RememberCopied(original, copy);
    RememberIdenticalPair(original, copy);
}

bool KnownIdenticalPair(const plat::FileIdentity& a, const plat::FileIdentity& b) {
    return g_identicalPairs.Known(a, b);
}

void ForgetIdenticalPairs() { g_identicalPairs.Forget(); }

void ResetFilePairState(bool prunePass) {
    g_verifyMode = false;
    if (!prunePass) g_identicalPairs.Forget();
}

namespace {

// One call of the routine: what it was asked, the files it holds and how
// far it has come. The jobs below (a comparison, which a completion may
// take over at the first difference, and a conversion) share it; the
// routine's catch reports a file error by the row it stood at.
struct PairCall {
    PairCall(RunSettings& s, int folder, const std::string& original, const std::string& copy, int add, int update)
        : settings(s),
          itemIsFolder(folder),
          originalPath(original),
          copyPath(copy),
          forAdd(add),
          forUpdate(update),
          paths{original, copy, copy} {}

    RunSettings& settings;
    const int itemIsFolder;
    const std::string& originalPath;
    const std::string& copyPath;
    const int forAdd, forUpdate;

    bool verifyMode = false;
    ConvertKind kind = ConvertKind::None;
    bool conversion = false;
    bool prunePass = false;
    bool binaryComplete = false;
    bool updateOn = false;
    bool wantedAtOutset = false;
    bool completionPossible = false;
    bool freshAddFile = false;
    std::string openedCopyPath;
    std::size_t chunkSize = 0;

    ConvertCounters counters;
    PairPaths paths;
    FileRow row = FileRow::OpenOriginal;
    NewVersion newVersion;

    // A plain comparison's identities of the pair as it was opened.
    plat::FileIdentity originalId, copyId;
    bool identified = false;
    bool settled = false;
    bool knownIdentical = false;
    std::int64_t originalLength = 0;
    std::int64_t position = 0;  // of the ORIGINAL, after the chunk read last
    bool different = false;
    bool asked = false;
    bool acting = false;

    RunBuffer& Input() const { return RunBuffers[kPairInputBuffer]; }
    RunBuffer& CopyChunk() const { return RunBuffers[kPairOutputBuffer]; }
};

// The resets of every call, what kind of call it is, and whether a
// completion is wanted from the outset or can happen at all.
void BeginCall(PairCall& call) {
    RunSettings& settings = call.settings;
    SpanTable.count = 0;
    if (settings.csvToPhpSpan >= 1) {
        SpanTable.start.fill(0);
        SpanTable.end.fill(0);
        SpanTable.rows.fill(0);
    }
    if (settings.csvUniqueBufsize >= 1) DuplicateRing.Reset(settings.csvUniqueBufsize);
    settings.progressValues[0] = 0;

    call.verifyMode = g_verifyMode;
    call.kind = call.verifyMode ? ConvertKind::None : ConversionKindOf(settings);
    call.conversion = call.kind != ConvertKind::None;
    call.prunePass = settings.prunePass.load() != 0;
    call.binaryComplete = settings.binaryComplete != 0;
    const bool addOn = settings.add != 0;
    call.updateOn = settings.update != 0;
    call.wantedAtOutset =
        call.binaryComplete && ((addOn && call.forAdd == 1) || (call.updateOn && call.forUpdate == 1));
    // The COPY is written only by a completion, which needs binaryComplete
    // with update on, or with the ADD of a new file.
    call.completionPossible = !call.conversion && !call.verifyMode && !call.prunePass && call.binaryComplete &&
                              (call.updateOn || (addOn && call.forAdd == 1));
    // A binary-complete ADD: the COPY file is made from nothing, in an empty
    // new version beside its place, where no file stands until the new one
    // is whole and verified. Any other completion writes a new version
    // beside the COPY file, which starts as a copy of it.
    call.freshAddFile = call.completionPossible && addOn && call.forAdd == 1;
    // The verification run reads the completed file.
    call.openedCopyPath = call.verifyMode && !g_verifiedFile.empty() ? g_verifiedFile : call.copyPath;
    call.chunkSize = ReadBufferSize > 0 ? static_cast<std::size_t>(ReadBufferSize) : 0;
}

bool BuffersHeld(const PairCall& call) {
    const std::size_t chunk = call.chunkSize;
    return chunk != 0 && call.Input().Held() && call.Input().Size() >= chunk && call.CopyChunk().Held() &&
           call.CopyChunk().Size() >= chunk;
}

// A pair noted identical whose two files, by their status, are still the
// ones that were read needs neither of them opened: it goes as the reading
// of such a pair goes. True when it went so.
bool PassedAsKnown(PairCall& call) {
    RunSettings& settings = call.settings;
    plat::FileIdentity originalNow, copyNow;
    if (!plat::GetFileIdentity(call.originalPath, originalNow) || !plat::GetFileIdentity(call.copyPath, copyNow) ||
        !g_identicalPairs.Known(originalNow, copyNow))
        return false;
    ClosePairFiles();
    const std::int64_t length = originalNow.size;
    ShowProgress(settings, call.originalPath, 0, length);
    ShowProgress(settings, call.originalPath, length, length);
    SetProgressValue(settings, length, length);
    ShowOriginalLine(settings, call.originalPath);
    return true;
}

// Opens the ORIGINAL into its slot; 0, or the result to return. The folder
// rule: a folder named like a convertible file whose output path is a
// folder as well.
FilePairResult OpenOriginal(PairCall& call) {
    RunSettings& settings = call.settings;
    ClosePairFiles();
    auto original = std::make_unique<plat::File>();
    plat::FileException openError;
    if (!original->Open(call.originalPath, kOpenReadOnly, &openError)) {
        if (openError.cause == plat::causeAccessDenied && call.itemIsFolder == 1 && call.conversion) {
            auto output = std::make_unique<plat::File>();
            plat::FileException outputError;
            // An output file that stands there is not emptied for it.
            if (!output->Open(call.copyPath, kOpenCreated | plat::File::modeNoTruncate, &outputError)) {
                if (outputError.cause == plat::causeAccessDenied && IsFolderByCd(call.copyPath)) return kPairIdentical;
                sourceStatusLine.Clear(settings);
                return ReportFileRow(settings, FileRow::OpenCopy, call.paths, &outputError);
            }
            g_passFiles.pairCopy = std::move(output);
        }
        return ReportFileRow(settings, FileRow::OpenOriginal, call.paths, &openError);
    }
    g_passFiles.pairOriginal = std::move(original);
    return 0;
}

// Opens the COPY file, or the new file that a conversion or a
// binary-complete ADD writes beside its place, into its slot; 0, or the
// result to return. Then the identities a plain comparison starts with,
// and the ORIGINAL's length.
FilePairResult OpenCopy(PairCall& call) {
    RunSettings& settings = call.settings;
    call.row = FileRow::OpenCopy;
    plat::FileException copyError;
    const bool writesNewFile = call.conversion || call.freshAddFile;
    if (writesNewFile && !MakeNewVersion(call.copyPath, false, call.newVersion, copyError))
        return ReportFileRow(settings, call.row, call.paths, &copyError);
    const unsigned copyMode = writesNewFile ? kOpenReadWrite : kOpenReadOnly;
    auto copy = std::make_unique<plat::File>();
    if (!copy->Open(writesNewFile ? call.newVersion.path : call.openedCopyPath, copyMode, &copyError))
        return ReportFileRow(settings, call.row, call.paths, &copyError);
    g_passFiles.pairCopy = std::move(copy);

    call.row = FileRow::Loop;
    const bool plainCompare = !call.conversion && !call.verifyMode && !call.freshAddFile;
    const bool identified = plainCompare && g_passFiles.pairOriginal->GetIdentityAsOpened(call.originalId) &&
                            g_passFiles.pairCopy->GetIdentityAsOpened(call.copyId);
    call.identified = identified;
    call.settled = identified && call.originalId.settled && call.copyId.settled;
    call.knownIdentical = identified && g_identicalPairs.Known(call.originalId, call.copyId);
    call.originalLength = identified ? call.originalId.size : g_passFiles.pairOriginal->GetLength();
    return 0;
}

// Reads the next chunk of the ORIGINAL (only the bytes read are ever looked
// at, so the buffer is not cleared first): its length, and where it began.
std::size_t ReadOriginalChunk(PairCall& call, std::int64_t& chunkPosition) {
    call.row = FileRow::Loop;
    chunkPosition = call.position;
    const std::size_t n = g_passFiles.pairOriginal->ReadFull(call.Input().Data(), call.chunkSize);
    call.position = chunkPosition + static_cast<std::int64_t>(n);
    return n;
}

// A comparison that no completion can take over needs no more of a chunk
// in memory than a slice of each file at a time, however large the pass's
// chunks are: the chunk is read and compared slice by slice, with the
// outcome of reading it whole (the same bytes read and compared, a stop
// and a failed reading of the ORIGINAL coming before a failed reading of
// the COPY in the same chunk, as when the ORIGINAL's whole chunk was read
// first).
constexpr std::size_t kCompareSlice = 256 << 10;

bool ComparesInSlices(const PairCall& call) { return !call.completionPossible && call.chunkSize > kCompareSlice; }

// What the reading of one chunk of both files found.
struct SlicedChunk {
    std::size_t originalBytes = 0, copyBytes = 0;
    bool differs = false;
    std::exception_ptr copyError;  // the first failed reading of the COPY
};

// Reads the next chunk of the ORIGINAL, and of the COPY when readCopy, a
// slice at a time, and compares them.
SlicedChunk ReadChunkInSlices(PairCall& call, std::int64_t& chunkPosition, bool readCopy) {
    call.row = FileRow::Loop;
    chunkPosition = call.position;
    SlicedChunk chunk;
    bool originalEnded = false, copyEnded = false;
    // The COPY is read to the end of its chunk whatever the ORIGINAL gave,
    // as a whole chunk of it would be.
    while (!originalEnded || (readCopy && !copyEnded && !chunk.copyError && chunk.copyBytes < call.chunkSize)) {
        const std::size_t at = std::max(chunk.originalBytes, chunk.copyBytes);
        const std::size_t want = std::min(kCompareSlice, call.chunkSize - at);
        if (want == 0) break;
        std::size_t got = 0;
        if (!originalEnded) {
            got = g_passFiles.pairOriginal->ReadFull(call.Input().Data(), want);
            chunk.originalBytes += got;
            originalEnded = got < want;
        }
        if (!readCopy || copyEnded || chunk.copyError) continue;
        try {
            const std::size_t have = g_passFiles.pairCopy->ReadFull(call.CopyChunk().Data(), want);
            chunk.copyBytes += have;
            copyEnded = have < want;
            if (have != got || std::memcmp(call.Input().Data(), call.CopyChunk().Data(), have) != 0)
                chunk.differs = true;
        } catch (const plat::FileException&) {
            chunk.copyError = std::current_exception();
        }
    }
    call.position = chunkPosition + static_cast<std::int64_t>(chunk.originalBytes);
    return chunk;
}

// The question of a completion or conversion and what follows it, at every
// chunk from the first difference on (asked the first time only). False
// when the user skipped it (the files are closed then).
bool AnnounceAndAsk(PairCall& call) {
    RunSettings& settings = call.settings;
    settings.SetStatusLine(
        1, PrintfText(QuestionFormat(call.kind), call.originalPath.c_str(), call.copyPath.c_str()));
    SetPercentLine(settings);
    PostLogMessage(targetStatusLine.Get(settings));
    PostStatus(settings);
    if (!call.asked) {
        call.asked = true;
        if (ConfirmActionBox(settings, settings.StatusLine(1)) == BOX_ABORT) {
            ClosePairFiles();
            return false;
        }
    }
    sourceStatusLine.Set(settings, call.conversion ? "BINARY CONVERTING FILE..." : "BINARY COMPLETING FILE...");
    SetPercentLine(settings);
    PostStatus(settings);
    call.acting = true;
    return true;
}

// The end of a call that read its pair: the difference reported, an
// identical pair noted, both files closed (a written one with its error
// checked). The result of the comparison.
FilePairResult EndOfReading(PairCall& call) {
    RunSettings& settings = call.settings;
    FilePairResult result = kPairIdentical;
    if (call.different) {
        const std::string word = ItemWordUpper(settings, true);
        settings.SetStatusLine(
            1, call.acting ? PrintfText("%s DIFFERENT: File %s is Different BUT WAS MADE SAME (BINARY COMPLETE)! ",
                                        word.c_str(), call.copyPath.c_str())
                           : PrintfText("%s DIFFERENT: File %s is Different!", word.c_str(), call.copyPath.c_str()));
        SetPercentLine(settings);
        PostStatus(settings);
        PostLogMessage(settings.StatusLine(1));
        PostStatus(settings);
        result = kPairDifferent;
    }
    if (call.settled && !call.prunePass && !call.different && !call.acting)
        g_identicalPairs.Remember(call.originalId, call.copyId);
    // A pair that a copy of this run made and that differs now: one of its
    // files changed while the copy read it (a write through a mapping moves
    // no time) or after it, and the COPY is not in line with the ORIGINAL.
    if (call.different && call.prunePass && call.identified && g_identicalPairs.Copied(call.originalId, call.copyId)) {
        const std::string text = PrintfText("*ERROR*: FILE CHANGED WHILE OR AFTER IT WAS COPIED: ORIGINAL %s AND COPY %s "
                                            "ARE *DIFFERENT* - THE COPY IS NOT IN LINE WITH THE ORIGINAL.",
                                            call.copyPath.c_str(), call.originalPath.c_str());
        settings.SetStatusLine(1, text);
        PostLogMessage(text);
        PostStatus(settings);
        RunOutcomeFlags.runPruneError = 1;
        SetSummaryCode(settings, true);
    }
    SetProgressValue(settings, call.position, call.originalLength);
    CloseSlot(g_passFiles.pairOriginal);
    call.row = FileRow::Write;
    call.paths.current = call.copyPath;
    g_passFiles.pairCopy->Close();
    g_passFiles.pairCopy.reset();
    call.row = FileRow::Loop;
    ShowOriginalLine(settings, call.originalPath);
    return result;
}

// The verification of a completed file: the routine once more, comparing
// the ORIGINAL with the new version; only a verified file takes the place
// of the COPY file (the old one into the recycle folder, as every UPDATE
// does; an ADD finds no file there, and one that has come meanwhile is kept
// as the ADD keeps it).
FilePairResult VerifyAndPutInPlace(PairCall& call) {
    RunSettings& settings = call.settings;
    sourceStatusLine.Set(settings, "BINARY VERIFYING FILE...");
    targetStatusLine.Clear(settings);
    PostStatus(settings);
    FilePairResult verified = kPairError;
    {
        VerifyModeScope scope(call.newVersion.path);
        verified = VerifyCompleteConvertFile(settings, call.itemIsFolder, call.originalPath, call.copyPath,
                                             call.forAdd, 1);
    }
    // A completed file that failed its verification is never put in
    // place: the COPY file stays as it was (an ADD's is not there).
    if (verified != kPairIdentical) return kPairVerifyFailed;
    if (call.newVersion.path.empty()) return kPairDone;
    return PutInPlace(settings, call.newVersion, call.copyPath, !call.freshAddFile);
}

// Writes one chunk of the ORIGINAL (read from chunkPosition) into the new
// version, which the first such chunk makes as a copy of the COPY file
// (a binary-complete ADD has its empty one already): 0, or the result of
// a new version that could not be made.
FilePairResult WriteCompletedChunk(PairCall& call, std::int64_t chunkPosition, std::size_t n) {
    call.row = FileRow::Write;
    call.paths.current = call.copyPath;
    if (!call.freshAddFile && call.newVersion.path.empty()) {
        plat::FileException error;
        if (!MakeNewVersion(call.copyPath, true, call.newVersion, error))
            return ReportFileRow(call.settings, call.row, call.paths, &error);
        auto completed = std::make_unique<plat::File>();
        if (!completed->Open(call.newVersion.path, kOpenReadWrite, &error))
            return ReportFileRow(call.settings, call.row, call.paths, &error);
        g_passFiles.pairCopy->Abort();
        g_passFiles.pairCopy = std::move(completed);
    }
    WriteAt(*g_passFiles.pairCopy, chunkPosition, std::string_view(call.Input().Data(), n));
    call.row = FileRow::Loop;
    return 0;
}

// The completion, from the first differing chunk (read already, from
// chunkPosition) on: every chunk from there is written at its own offset
// into the new version, which is then verified and put in place. Never
// put in place when the ORIGINAL did not hold still while it was read.
FilePairResult Complete(PairCall& call, std::int64_t chunkPosition, std::size_t n) {
    RunSettings& settings = call.settings;
    for (bool first = true;; first = false) {
        if (!first) {
            n = ReadOriginalChunk(call, chunkPosition);
            if (n == call.chunkSize && StopFlag.load() == 1) {
                ClosePairFiles();
                return kPairStopped;
            }
        }
        if (!AnnounceAndAsk(call)) return kPairSkipped;
        if (call.originalLength == 0)
            return ConversionErrorExit(
                settings,
                PrintfText("ORIGINAL File is Empty ( Zero Bytes in Length ) - PROCESSING AS STRAIGHT COPY.: %s to %s",
                           call.originalPath.c_str(), call.copyPath.c_str()),
                call.counters);
        if (const FilePairResult failed = WriteCompletedChunk(call, chunkPosition, n)) return failed;
        ShowProgress(settings, call.originalPath, call.position, call.originalLength);
        if (n != call.chunkSize) break;
    }
    plat::FileException changed;
    if (!g_passFiles.pairOriginal->HeldStillSinceOpened(call.position, &changed))
        return ReportFileRow(settings, FileRow::Loop, call.paths, &changed);
    EndOfReading(call);
    return VerifyAndPutInPlace(call);
}

// The comparison, chunk by chunk, to the first difference or the end. A
// completion takes over at the first difference when it is wanted (never
// in the prune pass, nor in the verification run). A binary-complete ADD
// compares with its empty new file, and so completes from the start; of
// an empty ORIGINAL the empty file is complete and takes its place.
FilePairResult Compare(PairCall& call) {
    RunSettings& settings = call.settings;
    ShowProgress(settings, call.originalPath, call.position, call.originalLength);
    bool decided = false;
    for (;;) {
        // A pair the compare pass found identical, unchanged since: as if
        // read to its end.
        if (call.knownIdentical) {
            call.position = call.originalLength;
            ShowProgress(settings, call.originalPath, call.position, call.originalLength);
            break;
        }
        std::int64_t chunkPosition = 0;
        const bool sliced = ComparesInSlices(call);
        SlicedChunk chunk;
        if (sliced) chunk = ReadChunkInSlices(call, chunkPosition, !call.different);
        const std::size_t n = sliced ? chunk.originalBytes : ReadOriginalChunk(call, chunkPosition);
        const bool fullChunk = n == call.chunkSize;
        if (fullChunk && StopFlag.load() == 1) {
            ClosePairFiles();
            return kPairStopped;
        }
        if (sliced && !call.different) {
            call.row = fullChunk ? FileRow::ReadCopyFull : FileRow::ReadCopyLast;
            if (chunk.copyError) std::rethrow_exception(chunk.copyError);
            call.different = chunk.copyBytes != n || chunk.differs;
            call.row = FileRow::Loop;
        } else if (!call.different) {
            call.row = fullChunk ? FileRow::ReadCopyFull : FileRow::ReadCopyLast;
            const std::size_t m = g_passFiles.pairCopy->ReadFull(call.CopyChunk().Data(), call.chunkSize);
            call.different = m != n || std::memcmp(call.Input().Data(), call.CopyChunk().Data(), m) != 0;
            call.row = FileRow::Loop;
        }
        if (call.different && !decided) {
            decided = true;
            const bool completionWanted = call.wantedAtOutset || (call.binaryComplete && call.updateOn);
            if (!completionWanted || call.prunePass || call.verifyMode) break;
            return Complete(call, chunkPosition, n);
        }
        ShowProgress(settings, call.originalPath, call.position, call.originalLength);
        if (!fullChunk) break;
    }
    const FilePairResult result = EndOfReading(call);
    if (call.freshAddFile && result == kPairIdentical) return PutInPlace(settings, call.newVersion, call.copyPath, false);
    return result;
}

// A conversion: the whole ORIGINAL, read in one chunk while it holds still,
// converted into a new output beside the previous one, which takes its
// place (the previous one into the recycle folder first). A file of a
// chunk or more is not converted; in the prune pass nothing is.
FilePairResult Convert(PairCall& call) {
    RunSettings& settings = call.settings;
    if (call.originalLength >= ReadBufferSize) {
        ReportStatus(settings, MemoryTooSmallText(call.originalPath, call.originalLength));
        return ErrorExit(settings);
    }
    ShowProgress(settings, call.originalPath, call.position, call.originalLength);
    // The head of the output file.
    ConvertBuffer output(call.chunkSize);
    output.Clear();
    // The 26 bytes of the header always fit a buffer of a read chunk.
    if (call.kind == ConvertKind::Csv) (void)WritePhpHeader(output);
    if (call.kind == ConvertKind::Lot) LotteryCounts = LotteryCountsData();
    call.row = FileRow::Write;
    WriteAt(*g_passFiles.pairCopy, 0, output.Text());
    const std::int64_t outputOffset = static_cast<std::int64_t>(output.Size());
    call.row = FileRow::Loop;

    std::int64_t chunkPosition = 0;
    const std::size_t n = ReadOriginalChunk(call, chunkPosition);
    if (n == call.chunkSize && StopFlag.load() == 1) {
        ClosePairFiles();
        return kPairStopped;
    }
    plat::FileException changed;
    if (!g_passFiles.pairOriginal->HeldStillSinceOpened(call.position, &changed))
        return ReportFileRow(settings, FileRow::Loop, call.paths, &changed);
    call.different = true;
    if (!call.prunePass) {
        if (!AnnounceAndAsk(call)) return kPairSkipped;
        Conversion convert{settings, call.kind,     call.originalPath, call.copyPath, call.originalLength,
                           outputOffset, output,  call.counters,     call.paths,    call.row};
        const FilePairResult converted = convert.Run(std::string_view(call.Input().Data(), n));
        if (converted != 0) return converted;
    }
    EndOfReading(call);
    if (!call.acting) return kPairDifferent;
    SetCounterLines(settings, call.counters);
    PostStatus(settings);
    PostLogMessage(sourceStatusLine.Get(settings));
    PostLogMessage(targetStatusLine.Get(settings));
    return PutInPlace(settings, call.newVersion, call.copyPath, false);
}

}  // namespace

FilePairResult VerifyCompleteConvertFile(RunSettings& settings, int itemIsFolder, const std::string& originalPath,
                                         const std::string& copyPath, int forAdd, int forUpdate) {
    PairCall call(settings, itemIsFolder, originalPath, copyPath, forAdd, forUpdate);
    BeginCall(call);
    if (!BuffersHeld(call)) return ReportFileRow(settings, FileRow::Loop, call.paths, nullptr);
    try {
        // A pair that may be written is opened as always.
        if (!call.conversion && !call.verifyMode && !call.completionPossible && PassedAsKnown(call))
            return kPairIdentical;
        if (const FilePairResult refused = OpenOriginal(call)) return refused;
        if (const FilePairResult refused = OpenCopy(call)) return refused;
        return call.conversion ? Convert(call) : Compare(call);
    } catch (const plat::FileException& error) {
        // What a failed write had made of the new version goes before the
        // failure is reported.
        call.newVersion.Discard();
        return ReportFileRow(settings, call.row, call.paths, &error);
    } catch (const std::bad_alloc&) {
        // Memory that the system refused is told as the file error it is
        // for the item: the run goes on with the next one.
        call.newVersion.Discard();
        const plat::FileException refused(plat::causeGeneric, ENOMEM, call.paths.current);
        return ReportFileRow(settings, call.row, call.paths, &refused);
    } catch (const std::exception&) {
        call.newVersion.Discard();
        return ReportFileRow(settings, call.row, call.paths, nullptr);
    }
}
