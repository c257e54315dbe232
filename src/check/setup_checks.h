// /check's look at what the setup stage meets: where TEMP puts the batch
// file, and what its launch needs in the IDE folder.
#ifndef ZQRENEW_CHECK_SETUP_CHECKS_H_
#define ZQRENEW_CHECK_SETUP_CHECKS_H_

#include <string_view>

#include "check/findings.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/processes.h"
#include "system/system_parts.h"

namespace zq {

// The batch file's name, its folder, and a HALSK.bat already there, as the
// setup stage would create it. Answers whether its path holds a '%', which
// the launch refuses.
// TEMP is the environment's; whether a file may be made there is asked with
// the process's own token.
// A name held by what the run could not replace is named on `output` as
// the renewal names it.
using BatchCheckParts = SystemParts<Files, Processes, Environment>;
bool CheckTheBatchFile(BatchCheckParts parts, ConsoleOutput& output, ErrorReporter& errors, Findings& findings);

// A batch path with a '%' (`percent`), the IDE folder's devenv, and
// vsvars32.bat, which the batch's first line calls. Only the first where the
// root is not known (empty).
void CheckTheLaunch(Files& files, ErrorReporter& errors, Findings& findings, bool percent, std::string_view root);

}  // namespace zq

#endif  // ZQRENEW_CHECK_SETUP_CHECKS_H_
