// The Visual Studio 2005 installation root, from the registry value
// HKLM\SOFTWARE\Microsoft\VisualStudio\8.0 "InstallDir" (normally
// ...\Common7\IDE\), cut back by its last two folder names.
#ifndef ZQRENEW_INSTALL_INSTALL_ROOT_H_
#define ZQRENEW_INSTALL_INSTALL_ROOT_H_

#include "common/logical.h"
#include "common/text_field.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "system/environment.h"
#include "system/registry.h"
#include "system/system_parts.h"

namespace zq {

// Fills `root` and writes the root line. False after a reported registry
// failure, or a root refused because it is not an absolute path or holds a
// character that a path or cmd's call would not keep as it is; then `root`
// is not to be used.
// The value is read from the registry, its OEM form asked of the environment.
Logical FindInstallRoot(SystemParts<Registry, Environment> system, ConsoleOutput& output, ErrorReporter& errors,
                        PathField& root);

}  // namespace zq

#endif  // ZQRENEW_INSTALL_INSTALL_ROOT_H_
