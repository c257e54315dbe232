// /check: before anything is touched, whether a renewal can run on this
// machine. It checks what a renewal meets, in the order a renewal meets it,
// and reports every problem it finds, each in the tool's line layout: the
// machine held by another renewal; the installation root, read and refused
// as a renewal reads and refuses it; the right to register the packages;
// each package file; the IDE folder's devenv, vsvars32.bat, and where TEMP
// puts the batch file. It runs no package code, writes no registry value,
// creates, changes or deletes no file but the log, starts no process and
// takes no lock.
#ifndef ZQRENEW_CHECK_PREFLIGHT_H_
#define ZQRENEW_CHECK_PREFLIGHT_H_

#include <string_view>

#include "limit/package_in_progress.h"
#include "machine/renewal_lock.h"

namespace zq {

inline constexpr std::string_view kCanRunLine = "A renewal can run on this machine";

// Runs the checks and writes their closing line. Returns the exit status
// that a /quiet renewal started now would end with, as far as it can be
// known without running a package: 0, or the status of the first problem
// that would end the renewal, or 63 when package files would be skipped;
// and the package files a renewal would skip, which `skipped` is told of.
// The machine is looked at as a renewal would take it, within `run`'s limit.
int RunPreflight(const RunContext& run, PackageInProgress& skipped);

}  // namespace zq

#endif  // ZQRENEW_CHECK_PREFLIGHT_H_
