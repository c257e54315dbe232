// The fake's files and folders, by full path, the handles open on them (and
// the writes to every handle: each object of the handle table says how it
// is written to), and the system folder.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_FILES_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_FILES_H_

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/fake_base.h"
#include "system/files.h"

namespace zq {

class FakeSystem;

class FakeFiles : public virtual FakeBase, public virtual Files {
 public:
  struct File {
    std::string content;
    bool read_only = false;
    // Another process holds it open for writing: a CreateFileA that does
    // not share writing fails with 32.
    bool held_for_writing = false;
    // Another process holds it open and shares deleting, as a virus
    // scanner does: a deletion succeeds, and the name stays, pending.
    bool held_sharing_delete = false;
    // Deleted while a handle to it was open: as on Windows, the name stays
    // until the last handle closes, and every open of it, a CREATE_NEW
    // included, and GetFileAttributesA fail with 5 meanwhile, as does
    // another deletion.
    bool delete_pending = false;
    // What GetFileInformationByHandle shows: a link to another file has
    // more than one name, or is a reparse point.
    std::uint32_t links = 1;
    bool reparse_point = false;
    // A link whose target is gone: opened as itself (with
    // FILE_FLAG_OPEN_REPARSE_POINT) it is there; followed, it is not (2).
    bool dangling_link = false;
    // Writes fail with 112 (a full disk) after this many.
    std::optional<int> writes_before_failure;
    // After this many, a write takes only the first half of its bytes and
    // succeeds, leaving no error code, as WriteFile may on a full volume.
    std::optional<int> writes_before_short;
    // Its security: the owner ("BA", "SY" or a user's SID) and whom its
    // DACL lets write ("WD": everyone, as a TEMP folder passes on to a file
    // made there without a descriptor of its own). A file made with a
    // descriptor has the descriptor's, and where its DACL is not protected
    // the folder's as well; an existing file opened again keeps its own, as
    // on Windows.
    std::string owner = "BA";
    std::set<std::string> writers = {"WD"};
  };
  std::map<std::string, File> files;
  // CreateFileA fails for these paths with these codes.
  std::map<std::string, std::uint32_t> create_errors;
  std::string current_directory = "C:\\Work\\";
  std::string system_directory = "C:\\WINDOWS\\system32";
  std::optional<std::uint32_t> system_directory_error;  // GetSystemDirectoryA fails with it
  std::optional<std::uint32_t> write_error, close_error;
  // Folders that exist, each with its final backslash; one opened as a
  // file (without FILE_FLAG_BACKUP_SEMANTICS) fails with 5, as on Windows.
  // So do the drive C:,
  // a drive or share root listed here ("T:\\"), and every folder that holds
  // one of them or a file. A file is created only in a folder that exists,
  // and a path whose folder is missing gives 3 where a missing file gives 2,
  // as on Windows.
  std::set<std::string> folders;
  // GetFinalPathNameByHandleA: with VOLUME_NAME_DOS, "\\?\" and the path
  // opened (a folder's without its final backslash; a share's as
  // "\\?\UNC\srv\share"), unless listed here by the path opened; without
  // the call (Windows XP), 0 with 127. With VOLUME_NAME_NT, the same path
  // under its volume's device name instead of its drive ("\Device\Mup" for
  // a share). A volume that the mount manager does not name (a RAM disk
  // made by a common tool, its drive letter a link of the tool's own) has
  // no DOS form: VOLUME_NAME_DOS fails there with 3.
  std::map<std::string, std::string> final_paths;
  // GetFinalPathNameByHandleA fails with this code for the path opened,
  // under either volume name: a share where the account may not read one
  // of the path's folders answers so (5), as SMB does.
  std::map<std::string, std::uint32_t> final_path_errors;
  bool has_final_path_call = true;
  std::map<char, std::string> volume_devices{{'C', "\\Device\\HarddiskVolume3"}};
  std::set<char> drives_unknown_to_mount_manager;
  // Drives whose file system gives no name under the volume's device
  // (Wine's view of a Unix mount its mount manager was not told of):
  // VOLUME_NAME_NT fails there with 1 (ERROR_INVALID_FUNCTION).
  std::set<char> drives_without_nt_name;
  // Windows Vista and Server 2008 count the terminating NUL in what the
  // call returns on success (its documentation says so); later Windows and
  // Wine do not.
  bool final_path_counts_nul = false;
  // OpenProcessToken fails (5): the process's own token cannot be read.
  bool token_unavailable = false;
  // Folders in which the process may not create a file (AccessCheck).
  std::set<std::string> no_create_folders;
  // Called at each write to a file, with its path, before it is written:
  // what happens while the write blocks (a log on a stalled share).
  std::function<void(FakeSystem&, const std::string&)> on_file_write;
  // Another process's turn between the tool's close of a file and its next
  // call: called with the path of each file the tool closes.
  std::function<void(FakeSystem&, const std::string&)> on_file_closed;

  // The process's error mode, and removable drives without their disk: a
  // call on a path there fails with 21 (ERROR_NOT_READY), after a modal
  // "No disk" box (logged as "error box X:") unless the mode fails critical
  // errors at once, as Windows does.
  std::uint32_t error_mode = 0;
  std::set<char> drives_without_disk;

  // Whether a handle of the file at `path` is open now.
  bool IsOpen(const std::string& path) const;
  // Whether the folder (with its final backslash) exists, by the rules above.
  bool FolderExists(const std::string& folder) const;

  std::uint32_t SetErrorMode(std::uint32_t mode) override;
  std::uint32_t GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                 char** file_part) override;
  Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                     std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) override;
  Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                     const SecurityAttributes* attributes, std::uint32_t creation_disposition,
                     std::uint32_t flags_and_attributes) override;
  bool DeleteFileA(const char* file_name) override;
  // Without the calls (Windows XP, has_final_path_call false: they came
  // with Vista together), both fail with 127.
  Handle ReOpenFile(Handle original, std::uint32_t desired_access, std::uint32_t share_mode,
                    std::uint32_t flags_and_attributes) override;
  bool SetFileDispositionInfo(Handle file, bool delete_file) override;
  bool ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) override;
  bool WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                 std::uint32_t* bytes_written) override;
  std::uint32_t GetFileType(Handle file) override;
  bool PeekNamedPipe(Handle pipe, std::uint32_t* total_bytes_available) override;
  std::uint32_t GetFileAttributesA(const char* file_name) override;
  std::uint32_t GetFileAttributesW(const char16_t* file_name) override;
  bool GetFileInformationByHandle(Handle file, FileInformation* information) override;
  std::uint32_t GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                          std::uint32_t flags) override;
  bool GetFileSecurityA(const char* file_name, std::uint32_t requested_information, void* descriptor,
                        std::uint32_t length, std::uint32_t* length_needed) override;
  bool OpenProcessToken(Handle process, std::uint32_t desired_access, Handle* token) override;
  bool DuplicateToken(Handle token, std::uint32_t impersonation_level, Handle* duplicate) override;
  bool AccessCheck(void* descriptor, Handle token, std::uint32_t desired_access, std::uint32_t* granted,
                   bool* access_status) override;
  // A mapping of an open file and its views: a copy of the bytes the file
  // holds when it is mapped (MappedBytes). As on Windows, a file of 0 bytes
  // cannot be mapped (ERROR_FILE_INVALID).
  std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size) override;
  bool GetFileSizeEx(Handle file, std::uint64_t* size) override;
  Handle CreateFileMappingA(Handle file, std::uint32_t protect, std::uint32_t maximum_size_high,
                            std::uint32_t maximum_size_low) override;
  void* MapViewOfFile(Handle mapping, std::uint32_t desired_access, std::uint32_t offset_high,
                      std::uint32_t offset_low, std::size_t bytes) override;
  bool UnmapViewOfFile(const void* base) override;
  // The views mapped and not let go of.
  int live_views() const { return static_cast<int>(views_.size()); }
  // The path of the file a handle of the tool's is open on; empty for none.
  std::string PathOf(Handle handle) const;
  // Whether an open handle to the file at `path`, the tool's or one its
  // setup holds, keeps another process from writing it (32).
  bool WritingIsShut(const std::string& path);

 protected:
  // The bytes of the file at `path` as a mapping sees them.
  virtual std::string MappedBytes(const std::string& path);

  // A console device that CreateFileA opens by name ("CONIN$", "CONOUT$"),
  // or nothing when the name is no device.
  virtual std::optional<Handle> OpenDevice(const std::string& name) = 0;
  // Whether the setup's processes hold a handle to the file at `path`
  // (given to its cmd), which shares reading only: the whole fake knows.
  virtual bool HeldBySetup(const std::string& /*path*/) { return false; }

 private:
  struct Open {
    std::string path;
    bool writable;
    bool appending;
    std::size_t position;
    bool folder;
    std::uint32_t access = 0;  // GENERIC_READ, GENERIC_WRITE, FILE_APPEND_DATA, DELETE
    std::uint32_t share = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE;
  };
  // Whether a new open with `access` and `share` meets an open handle to
  // `path` that it may not share with (ERROR_SHARING_VIOLATION).
  bool ConflictsWithOpen(const std::string& path, std::uint32_t access, std::uint32_t share) const;
  Handle OpenAt(const Open& open);
  std::uint32_t Attributes(const std::string& path);
  // The code for a path that names nothing: 2 in a folder that exists, else 3.
  std::uint32_t MissingCode(const std::string& path) const;
  // Whether `path` lies on a drive without its disk: the box, and 21.
  bool OnDriveWithoutDisk(const std::string& path);
  bool Write(Handle handle, const std::string& bytes);
  bool Close(Handle handle);

  std::map<Handle, Open> open_;
  std::map<Handle, std::uint32_t> token_access_;  // what each token was opened with
  std::map<Handle, std::string> mappings_;                  // by handle, the file's path
  std::map<const void*, std::string> views_;                // by base, the mapped file's path
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_FILES_H_
