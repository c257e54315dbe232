// An in-memory System for the unit tests, put together from one fake per
// part of the seam, each implementing its part's interface
// (system/system.h): the registry, the event log, the loader, files and the
// console, processes and jobs, synchronisation and the clock, the
// environment and texts. Each is scripted by the test; together they keep
// one log of the calls made, in order, and one table of handles (FakeBase,
// which implements what every part has).
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_SYSTEM_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_SYSTEM_H_

#include <type_traits>

#include "support/fake_base.h"
#include "support/fake_console.h"
#include "support/fake_environment.h"
#include "support/fake_files.h"
#include "support/fake_loader.h"
#include "support/fake_processes.h"
#include "support/fake_records.h"
#include "support/fake_registry.h"
#include "support/fake_sync.h"
#include "system/system.h"

namespace zq {

// Each fake implements the whole of its part, over the base: alone it is no
// abstract class (the files' fake leaves its console devices to the
// console's, which the loader's fake builds on too).
static_assert(!std::is_abstract_v<FakeRegistry>, "the registry's fake implements Registry");
static_assert(!std::is_abstract_v<FakeRecords>, "the records' fake implements Records");
static_assert(!std::is_abstract_v<FakeConsole>, "the console's fake implements ConsoleDevice and, with it, Files");
static_assert(!std::is_abstract_v<FakeProcesses>, "the processes' fake implements Processes");
static_assert(!std::is_abstract_v<FakeSync>, "the synchronisation's fake implements Sync");
static_assert(!std::is_abstract_v<FakeEnvironment>, "the environment's fake implements Environment");

class FakeSystem final : public virtual System,
                         public FakeRegistry,
                         public FakeLoader,
                         public FakeConsole,
                         public FakeProcesses,
                         public FakeRecords,
                         public FakeSync,
                         public FakeEnvironment {
 public:
  FakeSystem() { whole_ = this; }

  bool HeldBySetup(const std::string& path) override { return SetupHoldsFile(path); }

  // Another process, of `user`, opens the file at `path` to append to it
  // and writes `bytes`, as a process of the user's own might while the
  // setup runs: 0, or the code that stops it: 2 for no file, 5 where the
  // file's DACL does not let `user` write, 32 where a handle open to it
  // does not share writing (the tool's, or one the setup's processes
  // hold). cmd reads the batch a line at a time, from where it stopped:
  // bytes appended while the batch's process runs are run by it
  // (`run_late`).
  std::uint32_t AppendAsAnotherProcess(const std::string& path, const std::string& user, const std::string& bytes) {
    auto file = files.find(path);
    if (file == files.end()) return win::ERROR_FILE_NOT_FOUND;
    if (file->second.writers.count(user) == 0 && file->second.writers.count("WD") == 0) {
      return win::ERROR_ACCESS_DENIED;
    }
    if (WritingIsShut(path)) return win::ERROR_SHARING_VIOLATION;
    file->second.content += bytes;
    if (BatchRuns()) run_late += bytes;
    return 0;
  }
  std::string run_late;

  // The tool's process has ended, after a run to its end: every handle it
  // held closes, and with them the names that only it kept open; what it
  // launched runs on. The next run begins with a new call log and outputs.
  void EndTheRun() {
    EndSync();
    EndProcesses();
    calls.clear();
    stdout_lines.clear();
    stderr_text.clear();
    console_text.clear();
  }
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_SYSTEM_H_
