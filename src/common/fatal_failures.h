// The fatal failures: each ends the run at once, with its number as exit
// status and one line on standard error,
//   zqrenew fatal error (N): <text>, unit U, file F
// (the system's text of the failure's code on a line before it, where there
// is one). The numbers are named here only, and every use refers to them.
#ifndef ZQRENEW_COMMON_FATAL_FAILURES_H_
#define ZQRENEW_COMMON_FATAL_FAILURES_H_

#include <string_view>

namespace zq {

struct FatalFailure {
  int number;
  std::string_view text;
};

inline constexpr FatalFailure kPermissionDenied{9, "permission to access file denied"};
inline constexpr FatalFailure kCloseError{28, "CLOSE error"};
inline constexpr FatalFailure kFileNotFound{29, "file not found"};
inline constexpr FatalFailure kOpenFailure{30, "open failure"};
inline constexpr FatalFailure kWriteError{38, "error during write"};
inline constexpr FatalFailure kNoSuchDevice{42, "no such device"};
inline constexpr FatalFailure kFileNameError{43, "file name specification error"};
inline constexpr FatalFailure kLogNotOpened{60, "log file cannot be opened"};

inline constexpr FatalFailure kFatalFailures[] = {kPermissionDenied, kCloseError,   kFileNotFound,  kOpenFailure,
                                                  kWriteError,       kNoSuchDevice, kFileNameError, kLogNotOpened};

// The units the report names: the setup batch, the run log, and the console
// output (CONOUT$).
inline constexpr int kBatchUnit = 1;
inline constexpr int kRunLogUnit = 2;
inline constexpr int kConsoleUnit = -1;

}  // namespace zq

#endif  // ZQRENEW_COMMON_FATAL_FAILURES_H_
