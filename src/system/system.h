// The seam between the tool's logic and Win32. Each method mirrors one Win32
// call the tool makes, with the same name, argument order and meaning; the
// types are reduced to fixed-width integers and opaque handles so that the
// logic builds and is tested on any host. The calls come in parts, one per
// concern, each an interface of its own:
//   Kernel         the last error, and the close of a kernel handle (every
//                  part has them)
//   Registry       keys opened, read, created and written
//   Records        the Application log, and the account a record names
//   Loader         packages loaded, the DLL search, activation contexts
//   Files          files, folders and file handles, mappings, the system
//                  folder, whether a folder takes a new file
//   ConsoleDevice  the standard handles, console input, the interrupt
//   Processes      the setup's launch and job, the tool's own process
//   Sync           waits, sleeps, the clock, threads, events, the mutex,
//                  named objects' security
//   Environment    the environment block, the heap, code pages and text
//                  conversions, system texts, the computer's name
// A unit takes the parts it touches (system/system_parts.h for more than
// one); System is the whole, for what touches all of them. Win32System is
// the real implementation; FakeSystem scripts results for the unit tests,
// one fake per part.
#ifndef ZQRENEW_SYSTEM_SYSTEM_H_
#define ZQRENEW_SYSTEM_SYSTEM_H_

#include "system/console_device.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/kernel.h"
#include "system/loader.h"
#include "system/processes.h"
#include "system/records.h"
#include "system/registry.h"
#include "system/sync.h"

namespace zq {

class System : public virtual Registry,
               public virtual Records,
               public virtual Loader,
               public virtual Files,
               public virtual ConsoleDevice,
               public virtual Processes,
               public virtual Sync,
               public virtual Environment {};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_SYSTEM_H_
