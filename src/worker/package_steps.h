// One package's steps, as the package passes take them: load its file, find
// both entry points, call one, unload it; and what each came to. The tool
// takes them from its worker (worker_client.h), which takes them from the
// loader (loader_steps.h), so that no package's code ever runs in the
// tool's own process.
#ifndef ZQRENEW_WORKER_PACKAGE_STEPS_H_
#define ZQRENEW_WORKER_PACKAGE_STEPS_H_

#include <cstdint>
#include <string_view>

namespace zq {

// The room for the file name of the module a crash lies in, with its NUL.
inline constexpr std::size_t kCrashModuleRoom = 64;

struct StepResult {
  enum Kind : std::uint32_t {
    kDone = 1,    // `value`: an entry point's result, after a call
    kFailed = 2,  // `code`: the system's error code; `value`: for the
                  // entry points, 1 DllRegisterServer missing, 2
                  // DllUnregisterServer
    kCrashed = 3,  // an exception nothing handled: `code`, `address`; the
                   // module that holds it, with `offset`, when known
    kEnded = 4,    // the package's process ended before it answered: `code`
                   // its exit status
    kUnreadable = 5,  // an answer the tool cannot read
    kNoWorker = 6,    // the package's process could not be started: `code`
  };
  Kind kind = kDone;
  std::uint32_t code = 0;
  std::int32_t value = 0;
  std::uint32_t address = 0;
  std::uint32_t offset = 0;
  char module[kCrashModuleRoom] = {};  // empty when no module holds the address

  std::string_view module_name() const;
  bool done() const { return kind == kDone; }
};

// A step's result of `kind`, with its code and value.
inline StepResult StepOf(StepResult::Kind kind, std::uint32_t code, std::int32_t value = 0) {
  StepResult result;
  result.kind = kind;
  result.code = code;
  result.value = value;
  return result;
}

class PackageSteps {
 public:
  virtual ~PackageSteps() = default;
  // `path` ends with its NUL.
  virtual StepResult Load(const char* path) = 0;
  virtual StepResult FindEntryPoints() = 0;
  virtual StepResult Call(bool registering) = 0;
  // Done whatever FreeLibrary answers: its result is not examined.
  virtual StepResult Unload() = 0;
};

}  // namespace zq

#endif  // ZQRENEW_WORKER_PACKAGE_STEPS_H_
