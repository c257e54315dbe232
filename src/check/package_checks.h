// /check's look at the packages: the right their self-registration needs,
// and each package file as the unregister pass meets them, with what the
// loader would make of it and of what it needs at load time.
#ifndef ZQRENEW_CHECK_PACKAGE_CHECKS_H_
#define ZQRENEW_CHECK_PACKAGE_CHECKS_H_

#include <string_view>

#include "check/findings.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/loader.h"
#include "system/registry.h"
#include "system/system_parts.h"

namespace zq {

// The right to create keys and set values under HKLM\SOFTWARE\Classes; the
// key is opened and closed unused.
void CheckTheClassesKey(Registry& registry, ErrorReporter& errors, Findings& findings);

// Each package file under `root`: one that a renewal could not load is
// reported with the line and the code its load would give, and would be
// skipped; one that lacks an entry point would end the passes.
// What a look at a package touches: as a renewal's load would, the
// registry's known DLLs, the loader, the files and the code pages.
using PackageParts = SystemParts<Registry, Loader, Files, Environment>;
void CheckThePackages(PackageParts system, ConsoleOutput& output, ErrorReporter& errors, Findings& findings,
                      std::string_view root);

}  // namespace zq

#endif  // ZQRENEW_CHECK_PACKAGE_CHECKS_H_
