// The file the tool holds open while it writes it (the setup batch). A fatal
// report and a console interrupt close it before the process ends; whichever
// of them, or the owner itself, takes the handle first is the one that closes
// it, so it is closed exactly once.
#ifndef ZQRENEW_SYSTEM_OPEN_FILES_H_
#define ZQRENEW_SYSTEM_OPEN_FILES_H_

#include "system/system.h"

namespace zq {

class OpenFile {
 public:
  // Takes ownership of a handle from CreateFileA (possibly invalid).
  OpenFile(System& system, Handle handle);
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool valid() const;
  Handle get() const { return handle_; }

  // Returns what CloseHandle reported; true when the handle was already gone.
  bool Close();

  // Closes what is held and takes `handle` instead.
  void Reset(Handle handle);

 private:
  System& system_;
  Handle handle_;
};

// Closes the open file, if any. Safe from the console's interrupt thread.
void CloseOpenFiles(System& system);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_OPEN_FILES_H_
