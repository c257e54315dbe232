#include "system/open_files.h"

#include <atomic>

namespace zq {
namespace {

// The tool writes one file at a time, so one slot is enough.
std::atomic<Handle> open_slot{nullptr};

bool IsFile(Handle h) { return h != nullptr && h != win::INVALID_HANDLE_VALUE; }

}  // namespace

OpenFile::OpenFile(System& system, Handle handle) : system_(system), handle_(win::INVALID_HANDLE_VALUE) {
  Reset(handle);
}

void OpenFile::Reset(Handle handle) {
  Close();
  handle_ = handle;
  if (IsFile(handle_)) open_slot.store(handle_);
}

bool OpenFile::valid() const { return IsFile(handle_); }

bool OpenFile::Close() {
  if (!IsFile(handle_)) return true;
  Handle expected = handle_;
  handle_ = win::INVALID_HANDLE_VALUE;
  if (!open_slot.compare_exchange_strong(expected, nullptr)) return true;  // closed by a fatal end
  return system_.CloseHandle(expected);
}

void CloseOpenFiles(System& system) {
  Handle h = open_slot.exchange(nullptr);
  if (IsFile(h)) system.CloseHandle(h);
}

}  // namespace zq
