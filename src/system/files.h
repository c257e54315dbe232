// The files part of the seam: files and folders by path, the handles open
// on them (console devices, standard handles and pipes are written the same
// way), a file's bytes mapped as data, the system folder, and whether the
// process may create a file in a folder.
#ifndef ZQRENEW_SYSTEM_FILES_H_
#define ZQRENEW_SYSTEM_FILES_H_

#include <cstddef>
#include <cstdint>

#include "system/kernel.h"

namespace zq {

// BY_HANDLE_FILE_INFORMATION, reduced to the fields the tool reads.
struct FileInformation {
  std::uint32_t dwFileAttributes = 0;
  std::uint32_t nNumberOfLinks = 0;
};

class Files : public virtual Kernel {
 public:
  // SetErrorMode answers the mode it replaces.
  virtual std::uint32_t SetErrorMode(std::uint32_t mode) = 0;
  virtual std::uint32_t GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                         char** file_part) = 0;
  virtual Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                             std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) = 0;
  // The same, with the security descriptor a file it creates is given
  // (none: the one its folder passes on). An existing file keeps its own.
  virtual Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                             const SecurityAttributes* attributes, std::uint32_t creation_disposition,
                             std::uint32_t flags_and_attributes) = 0;
  // Fails where a handle open to the file does not share deleting (32), or
  // the file may only be read (5). A link is deleted itself, not followed.
  virtual bool DeleteFileA(const char* file_name) = 0;
  // A new handle to the file that an open handle is open on (ReOpenFile):
  // the same file, whatever its name names by then. Its access must be
  // shared by every handle open to the file (32). INVALID_HANDLE_VALUE with
  // ERROR_PROC_NOT_FOUND where kernel32 lacks it (Windows XP).
  virtual Handle ReOpenFile(Handle original, std::uint32_t desired_access, std::uint32_t share_mode,
                            std::uint32_t flags_and_attributes) = 0;
  // SetFileInformationByHandle with FileDispositionInfo: the file of a
  // handle opened for DELETE (else 5) is deleted as its last handle closes.
  // False with ERROR_PROC_NOT_FOUND where kernel32 lacks it (Windows XP).
  virtual bool SetFileDispositionInfo(Handle file, bool delete_file) = 0;
  virtual bool ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) = 0;
  virtual bool WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                         std::uint32_t* bytes_written) = 0;
  // How many bytes a pipe holds that no read has taken yet (the total
  // PeekNamedPipe tells, none of them read).
  virtual bool PeekNamedPipe(Handle pipe, std::uint32_t* total_bytes_available) = 0;
  // FILE_TYPE_DISK, FILE_TYPE_CHAR, FILE_TYPE_PIPE; 0 (unknown) for a
  // handle that is none, with the last error set when it is no handle.
  virtual std::uint32_t GetFileType(Handle file) = 0;
  virtual std::uint32_t GetFileAttributesA(const char* file_name) = 0;
  virtual std::uint32_t GetFileAttributesW(const char16_t* file_name) = 0;
  virtual bool GetFileInformationByHandle(Handle file, FileInformation* information) = 0;
  // 0 with ERROR_PROC_NOT_FOUND where kernel32 lacks it (Windows XP).
  virtual std::uint32_t GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                                  std::uint32_t flags) = 0;
  // The system folder: where the setup's cmd and the system's DLLs lie.
  virtual std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size) = 0;

  // A file's bytes mapped read-only as data (none of it runs): the mapping
  // of a file opened with CreateFileA, its view, and the view let go of.
  // A mapping of a file of 0 bytes fails (ERROR_FILE_INVALID).
  virtual bool GetFileSizeEx(Handle file, std::uint64_t* size) = 0;
  virtual Handle CreateFileMappingA(Handle file, std::uint32_t protect, std::uint32_t maximum_size_high,
                                    std::uint32_t maximum_size_low) = 0;
  virtual void* MapViewOfFile(Handle mapping, std::uint32_t desired_access, std::uint32_t offset_high,
                              std::uint32_t offset_low, std::size_t bytes) = 0;
  virtual bool UnmapViewOfFile(const void* base) = 0;

  // Whether the process may create a file in a folder, learnt without
  // creating one: the folder's security descriptor checked against the
  // process's own token (duplicated for impersonation, as AccessCheck
  // asks). AccessCheck is reduced to a file's generic mapping and no
  // privilege set.
  virtual bool GetFileSecurityA(const char* file_name, std::uint32_t requested_information, void* descriptor,
                                std::uint32_t length, std::uint32_t* length_needed) = 0;
  virtual bool OpenProcessToken(Handle process, std::uint32_t desired_access, Handle* token) = 0;
  virtual bool DuplicateToken(Handle token, std::uint32_t impersonation_level, Handle* duplicate) = 0;
  virtual bool AccessCheck(void* descriptor, Handle token, std::uint32_t desired_access, std::uint32_t* granted,
                           bool* access_status) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_FILES_H_
