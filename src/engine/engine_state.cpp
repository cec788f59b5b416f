/*
 * Holds the single engine record and the memory handling of the run buffers. Allocate maps fresh
 * zeroed pages, and Data marks a buffer as written. Zero rewrites only a buffer that was written,
 * so untouched_ stays true exactly while every byte is 0. ResetEngineState closes the pass files,
 * releases every buffer, then renews the record, in that order.
 */
#include "engine/engine_state.h"

#include <cstdint>
#include <ctime>
#include <new>

#include "platform/os/clock.h"
#include "core/state_record.h"
#include "platform/os/memory.h"

EngineState g_engineState;

std::string ItemWordUpper(const RunSettings& settings, bool plural) {
    const bool file = settings.modeOrg.load() == MODE_FILE;
    if (plural) return file ? "FILES" : "FOLDERS";
    return file ? "FILE" : "FOLDER";
}

void RunBuffer::FreeBytes::operator()(char* p) const { plat::UnmapBytes(p, size); }

// Clears size_ and untouched_ before mapping, so a failed mapping, which throws std::bad_alloc,
// leaves an empty buffer instead of one still describing its old bytes.
void RunBuffer::Allocate(std::size_t size) {
    data_.reset();
    size_ = 0;
    untouched_ = false;
    char* bytes = plat::MapZeroedBytes(size);
    if (bytes == nullptr) throw std::bad_alloc();
    data_ = std::unique_ptr<char[], FreeBytes>(bytes, FreeBytes{size});
    size_ = size;
    untouched_ = true;
}

void RunBuffer::Zero() {
    if (!data_ || untouched_) return;
    plat::ZeroMappedBytes(data_.get(), size_);
    untouched_ = true;
}

void RunBuffer::Release() {
    data_.reset();
    size_ = 0;
    untouched_ = false;
}

void CloseAllPassFiles() {
    PassFileSlots& f = g_passFiles;
    for (std::unique_ptr<plat::File>* slot :
         {&f.sourceList, &f.targetList, &f.manifestLost, &f.translationList, &f.sortedManifest, &f.pairOriginal,
          &f.pairCopy, &f.pairSpan, &f.ftpTranscript, &f.ftpListFile, &f.rawManifest, &f.delimiterFile,
          &f.unsortedManifest}) {
        if (*slot) {
            (*slot)->Abort();
            slot->reset();
        }
    }
}

std::int64_t LocalEpochSeconds() {
    std::tm tm{};
    tm.tm_year = 70;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // A tm_isdst of -1 leaves the daylight-saving choice for that date to the local-time
    // conversion instead of forcing one.
    tm.tm_isdst = -1;
    return plat::MakeLocalTime(tm);
}

void ResetEngineState() {
    // The files are closed and the buffers given back in the order the end
    // of a pass uses, before the record lets go of what is left.
    CloseAllPassFiles();
    for (RunBuffer& buffer : RunBuffers) buffer.Release();
    RenewRecord(g_engineState);
}
