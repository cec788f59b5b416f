// The result codes that the routines of the system share. Each routine's
// own result type keeps these values where it means the same: RunResult
// (engine/engine_state.h), FilePairResult (engine/file_pair.h),
// ItemActionResult (engine/actions.h), the conversions' results
// (convert/convert_common.h).
#pragma once

inline constexpr int RESULT_OK = 0;          // done; the caller goes on
inline constexpr int RESULT_FAILED = -1;     // failed (reported, unless the routine says otherwise)
inline constexpr int RESULT_FATAL = -6;      // ABORT was chosen: the pass ends
inline constexpr int RESULT_STOPPED = -7;    // StopFlag was seen
inline constexpr int RESULT_LIST_ONLY = -8;  // a list-only request was served
