// The security the setup batch is made with. The batch runs elevated, from
// TEMP, and lives for as long as the setup runs: a file made there with the
// folder's own security could be written by others (SYSTEM's TEMP lets users
// create files). It is owned by the run's user, with full access for
// Administrators, SYSTEM and the run's user, and none for anyone else.
#ifndef ZQRENEW_SETUP_BATCH_SECURITY_H_
#define ZQRENEW_SETUP_BATCH_SECURITY_H_

#include "system/files.h"
#include "system/owners.h"
#include "system/processes.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

class BatchSecurity {
 public:
  explicit BatchSecurity(SystemParts<Files, Processes, Sync> system);

  // Null where the descriptor could not be made (no token, no memory): the
  // file then gets the folder's.
  const SecurityAttributes* attributes() const { return descriptor_ ? &attributes_ : nullptr; }

 private:
  LocalMemory descriptor_;
  SecurityAttributes attributes_;
};

}  // namespace zq

#endif  // ZQRENEW_SETUP_BATCH_SECURITY_H_
