#include "system/file_in_writing.h"

#include <atomic>

#include "system/owners.h"

namespace zq {
namespace {

std::atomic<Handle> slot{win::INVALID_HANDLE_VALUE};

}  // namespace

FileInWriting::FileInWriting(Kernel& kernel, Handle handle) : kernel_(kernel), handle_(FileKind::Empty()) {
  reset(handle);
}

bool FileInWriting::is_valid() const { return FileKind::IsValid(handle_); }

bool FileInWriting::reset() { return reset(FileKind::Empty()); }

bool FileInWriting::reset(Handle handle) {
  bool closed = true;
  if (is_valid()) {
    Handle held = handle_;
    // Unless a hard end took it first.
    if (slot.compare_exchange_strong(held, FileKind::Empty())) closed = kernel_.CloseHandle(held);
  }
  handle_ = handle;
  if (is_valid()) slot.store(handle_);
  return closed;
}

void CloseFileInWriting(Kernel& kernel) {
  const Handle held = slot.exchange(FileKind::Empty());
  if (FileKind::IsValid(held)) kernel.CloseHandle(held);
}

}  // namespace zq
