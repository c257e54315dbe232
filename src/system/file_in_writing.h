// The file the tool is writing (the setup batch). A hard end of the process
// (see console/process_end.h) closes it untouched before the process ends;
// whichever of them, or the owner itself, takes the handle first is the one
// that closes it, so it is closed exactly once. The tool writes one file at
// a time: the slot is the process's one.
#ifndef ZQRENEW_SYSTEM_FILE_IN_WRITING_H_
#define ZQRENEW_SYSTEM_FILE_IN_WRITING_H_

#include "system/kernel.h"

namespace zq {

class FileInWriting {
 public:
  // Takes ownership of a handle from CreateFileA (possibly invalid).
  FileInWriting(Kernel& kernel, Handle handle);
  ~FileInWriting() { reset(); }
  FileInWriting(const FileInWriting&) = delete;
  FileInWriting& operator=(const FileInWriting&) = delete;

  Handle get() const { return handle_; }
  bool is_valid() const;

  // Closes what is held and takes `handle`. Returns what CloseHandle
  // reported; true when nothing was held, or a hard end closed it already.
  bool reset(Handle handle);
  bool reset();

 private:
  Kernel& kernel_;
  Handle handle_;
};

// Closes the file being written, if any. Safe from any thread.
void CloseFileInWriting(Kernel& kernel);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_FILE_IN_WRITING_H_
