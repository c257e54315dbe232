// An in-memory System for the unit tests, put together from one fake per
// part of the seam: the registry, the loader, files and the console,
// processes and jobs, synchronisation and the clock, the environment and
// texts. Each is scripted by the test; together they keep one log of the
// calls made, in order, and one table of handles.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_SYSTEM_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_SYSTEM_H_

#include "support/fake_base.h"
#include "support/fake_console.h"
#include "support/fake_environment.h"
#include "support/fake_files.h"
#include "support/fake_loader.h"
#include "support/fake_processes.h"
#include "support/fake_records.h"
#include "support/fake_registry.h"
#include "support/fake_sync.h"

namespace zq {

class FakeSystem final : public FakeRegistry,
                         public FakeLoader,
                         public FakeConsole,
                         public FakeProcesses,
                         public FakeRecords,
                         public FakeSync,
                         public FakeEnvironment {
 public:
  FakeSystem() { whole_ = this; }

  // The tool's process has ended, after a run to its end: every handle it
  // held closes, and with them the names that only it kept open; what it
  // launched runs on. The next run begins with a new call log and outputs.
  void EndTheRun() {
    EndSync();
    EndProcesses();
    calls.clear();
    stdout_lines.clear();
    stderr_text.clear();
  }
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_SYSTEM_H_
