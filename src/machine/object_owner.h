// Whose a named object of the tool's is, when it existed before the run
// asked for it: another run of the tool made it, or someone else did. A
// name in Global\ may be taken by any process, an unelevated one included;
// the tool makes its own objects owned by Administrators, so that only an
// object made by an administrator, by SYSTEM or by the run's own user is
// used.
#ifndef ZQRENEW_MACHINE_OBJECT_OWNER_H_
#define ZQRENEW_MACHINE_OBJECT_OWNER_H_

#include "system/files.h"
#include "system/owners.h"
#include "system/processes.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

// The security descriptor the tool's named objects are made with: owned by
// Administrators, all access for Administrators and SYSTEM, none for anyone
// else. Null where it could not be made (the objects then get the default).
class MachineObjectSecurity {
 public:
  explicit MachineObjectSecurity(Sync& sync);

  const SecurityAttributes* attributes() const { return &attributes_; }

 private:
  LocalMemory descriptor_;
  SecurityAttributes attributes_;
};

// Whether the object's owner (GetSecurityInfo) is Administrators, SYSTEM or
// the user this process runs as. False when it has no owner, or when the
// owner cannot be read.
// The token is the process's own (Files, Processes); the rest are Sync's.
bool IsOwnedByTrusted(SystemParts<Files, Processes, Sync> system, Handle object);

}  // namespace zq

#endif  // ZQRENEW_MACHINE_OBJECT_OWNER_H_
