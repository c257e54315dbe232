#include "support/fake_files.h"

#include <algorithm>
#include <cstring>

#include "support/fake_system.h"
#include "support/sddl.h"

namespace zq {

std::uint32_t FakeFiles::SetErrorMode(std::uint32_t mode) {
  calls.push_back("SetErrorMode " + Hex(mode));
  const std::uint32_t before = error_mode;
  error_mode = mode;
  return before;
}

std::uint32_t FakeFiles::GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                          char** file_part) {
  calls.push_back(std::string("GetFullPathNameA ") + file_name + " " + std::to_string(buffer_length));
  const std::string name = file_name;
  std::string full;
  if ((name.size() >= 2 && name[1] == ':') || name.rfind("\\\\", 0) == 0) {  // a drive's, or a share's
    full = name;
  } else if (!name.empty() && name[0] == '\\') {
    full = current_directory.substr(0, 2) + name;
  } else {
    full = current_directory + name;
  }
  if (full.size() + 1 > buffer_length) return static_cast<std::uint32_t>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (file_part) *file_part = buffer + full.rfind('\\') + 1;
  return static_cast<std::uint32_t>(full.size());
}

Handle FakeFiles::OpenAt(const Open& open) {
  const Handle handle = NewHandle();
  AddObject(handle, FakeObject{open.path, [this, handle] { return Close(handle); }, {},
                               [this, handle](const std::string& bytes) { return Write(handle, bytes); }});
  open_[handle] = open;
  return handle;
}

Handle FakeFiles::CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                              std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) {
  return CreateFileA(file_name, desired_access, share_mode, nullptr, creation_disposition, flags_and_attributes);
}


Handle FakeFiles::CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                              const SecurityAttributes* attributes, std::uint32_t creation_disposition,
                              std::uint32_t flags_and_attributes) {
  const std::string path = file_name;
  const std::string descriptor = attributes != nullptr && attributes->lpSecurityDescriptor != nullptr
                                     ? *static_cast<const std::string*>(attributes->lpSecurityDescriptor)
                                     : std::string();
  calls.push_back("CreateFileA " + path + " " + Hex(desired_access) + " " + Hex(share_mode) + " " +
                  std::to_string(creation_disposition) + " " + Hex(flags_and_attributes) +
                  (attributes != nullptr ? " [" + descriptor + "]" : ""));
  if (creation_disposition != win::OPEN_EXISTING && creation_disposition != win::OPEN_ALWAYS &&
      creation_disposition != win::CREATE_NEW) {
    return NotModelled(calls.back(), win::INVALID_HANDLE_VALUE);
  }
  if (const std::optional<Handle> device = OpenDevice(path)) {
    return *device != win::INVALID_HANDLE_VALUE ? *device : Fail(win::ERROR_INVALID_HANDLE, *device);
  }
  if (auto scripted = create_errors.find(path); scripted != create_errors.end()) {
    return Fail(scripted->second, win::INVALID_HANDLE_VALUE);
  }
  if (OnDriveWithoutDisk(path)) return win::INVALID_HANDLE_VALUE;
  if ((flags_and_attributes & win::FILE_FLAG_BACKUP_SEMANTICS) != 0 && files.count(path) == 0) {
    if (!FolderExists(path)) return Fail(MissingCode(path), win::INVALID_HANDLE_VALUE);
    return OpenAt(Open{path, false, false, 0, true});
  }
  const bool appending = (desired_access & win::FILE_APPEND_DATA) != 0;
  const bool writable = (desired_access & win::GENERIC_WRITE) != 0 || appending;
  auto file = files.find(path);
  const bool creates = creation_disposition == win::OPEN_ALWAYS || creation_disposition == win::CREATE_NEW;
  if (file == files.end()) {
    if (!path.empty() && path.back() != '\\' && FolderExists(path + '\\')) {
      return Fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
    }
    const std::uint32_t missing = MissingCode(path);
    if (!creates || missing != win::ERROR_FILE_NOT_FOUND) {
      return Fail(missing, win::INVALID_HANDLE_VALUE);
    }
    if (no_create_folders.count(path.substr(0, path.rfind('\\') + 1)) != 0) {
      return Fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
    }
    File made;
    if (!descriptor.empty()) {
      // Windows sets only an owner the token may give: its user, or a group
      // of it that may own objects.
      const testing_support::Descriptor parsed = testing_support::ParseSddl(descriptor);
      if (!parsed.owner.empty() && !whole().MayOwn(parsed.owner)) return Fail(1307u, win::INVALID_HANDLE_VALUE);
      made.owner = parsed.owner.empty() ? whole().default_owner : parsed.owner;
      // A DACL that is not protected takes the folder's inheritable entries
      // too (a file's default ones, as TEMP passes them on); a protected
      // one has its own alone.
      if (parsed.has_dacl) made.writers = parsed.allowed;
      if (!parsed.protected_dacl) made.writers.merge(File{}.writers);
    }
    files[path] = made;
    last_error = 0;
    return OpenAt(Open{path, writable, appending, 0, false, desired_access, share_mode});
  } else if (file->second.delete_pending) {
    return Fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
  } else if (creation_disposition == win::CREATE_NEW) {
    return Fail(win::ERROR_FILE_EXISTS, win::INVALID_HANDLE_VALUE);
  } else if (ConflictsWithOpen(path, desired_access, share_mode)) {
    return Fail(win::ERROR_SHARING_VIOLATION, win::INVALID_HANDLE_VALUE);
  } else if (file->second.dangling_link && (flags_and_attributes & win::FILE_FLAG_OPEN_REPARSE_POINT) == 0) {
    return Fail(win::ERROR_FILE_NOT_FOUND, win::INVALID_HANDLE_VALUE);
  } else if (file->second.held_for_writing &&
             ((share_mode & win::FILE_SHARE_WRITE) == 0 || (desired_access & win::DELETE) != 0)) {
    // Its holder shares reading and writing, not deleting.
    return Fail(win::ERROR_SHARING_VIOLATION, win::INVALID_HANDLE_VALUE);
  } else if (file->second.read_only && writable) {
    return Fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
  }
  // OPEN_ALWAYS tells that the file was there already.
  last_error = creation_disposition == win::OPEN_ALWAYS ? win::ERROR_ALREADY_EXISTS : 0;
  return OpenAt(Open{path, writable, appending, 0, false, desired_access, share_mode});
}

bool FakeFiles::ConflictsWithOpen(const std::string& path, std::uint32_t access, std::uint32_t share) const {
  constexpr std::uint32_t kWrites = win::GENERIC_WRITE | win::FILE_APPEND_DATA;
  for (const auto& [handle, open] : open_) {
    if (open.path != path || open.folder) continue;
    const bool reads = (access & win::GENERIC_READ) != 0, writes = (access & kWrites) != 0;
    const bool deletes = (access & win::DELETE) != 0;
    if ((reads && (open.share & win::FILE_SHARE_READ) == 0) || (writes && (open.share & win::FILE_SHARE_WRITE) == 0) ||
        (deletes && (open.share & win::FILE_SHARE_DELETE) == 0) ||
        ((open.access & win::GENERIC_READ) != 0 && (share & win::FILE_SHARE_READ) == 0) ||
        ((open.access & kWrites) != 0 && (share & win::FILE_SHARE_WRITE) == 0) ||
        ((open.access & win::DELETE) != 0 && (share & win::FILE_SHARE_DELETE) == 0)) {
      return true;
    }
  }
  return false;
}

bool FakeFiles::DeleteFileA(const char* file_name) {
  const std::string path = file_name;
  calls.push_back("DeleteFileA " + path);
  if (OnDriveWithoutDisk(path)) return false;
  auto file = files.find(path);
  if (file == files.end()) return Fail(MissingCode(path), false);
  if (file->second.read_only || file->second.delete_pending) return Fail(win::ERROR_ACCESS_DENIED, false);
  // Deleting opens the file for DELETE, sharing everything; the setup's
  // handle shares reading only.
  if (file->second.held_for_writing || HeldBySetup(path) ||
      ConflictsWithOpen(path, win::DELETE, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE)) {
    return Fail(win::ERROR_SHARING_VIOLATION, false);
  }
  // A handle still open to it, which shares deleting: the name stays until
  // the last one closes.
  if (file->second.held_sharing_delete || IsOpen(path)) {
    file->second.delete_pending = true;
    return true;
  }
  files.erase(file);
  return true;
}

Handle FakeFiles::ReOpenFile(Handle original, std::uint32_t desired_access, std::uint32_t share_mode,
                             std::uint32_t flags_and_attributes) {
  calls.push_back("ReOpenFile " + PathOf(original) + " " + Hex(desired_access) + " " + Hex(share_mode) + " " +
                  Hex(flags_and_attributes));
  if (!has_final_path_call) return Fail(win::ERROR_PROC_NOT_FOUND, win::INVALID_HANDLE_VALUE);
  const auto open = open_.find(original);
  if (open == open_.end()) return Fail(win::ERROR_INVALID_HANDLE, win::INVALID_HANDLE_VALUE);
  if (ConflictsWithOpen(open->second.path, desired_access, share_mode)) {
    return Fail(win::ERROR_SHARING_VIOLATION, win::INVALID_HANDLE_VALUE);
  }
  Open again = open->second;
  again.access = desired_access;
  again.share = share_mode;
  again.writable = (desired_access & (win::GENERIC_WRITE | win::FILE_APPEND_DATA)) != 0;
  last_error = 0;
  return OpenAt(again);
}

bool FakeFiles::SetFileDispositionInfo(Handle file, bool delete_file) {
  calls.push_back("SetFileDispositionInfo " + PathOf(file) + (delete_file ? " delete" : " keep"));
  if (!has_final_path_call) return Fail(win::ERROR_PROC_NOT_FOUND, false);
  const auto open = open_.find(file);
  if (open == open_.end()) return Fail(win::ERROR_INVALID_HANDLE, false);
  if ((open->second.access & win::DELETE) == 0) return Fail(win::ERROR_ACCESS_DENIED, false);
  auto found = files.find(open->second.path);
  if (found == files.end()) return Fail(win::ERROR_FILE_NOT_FOUND, false);
  if (found->second.read_only) return Fail(win::ERROR_ACCESS_DENIED, false);
  found->second.delete_pending = delete_file;
  return true;
}

std::string FakeFiles::PathOf(Handle handle) const {
  const auto open = open_.find(handle);
  return open != open_.end() ? open->second.path : std::string();
}

bool FakeFiles::WritingIsShut(const std::string& path) {
  return HeldBySetup(path) || ConflictsWithOpen(path, win::FILE_APPEND_DATA, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE);
}

bool FakeFiles::FolderExists(const std::string& folder) const {
  if (folder.size() == 3 && folder.substr(0, 3) == "C:\\") return true;
  auto holds = [&](const std::string& path) { return path.size() > folder.size() && path.rfind(folder, 0) == 0; };
  return folders.count(folder) != 0 || std::any_of(folders.begin(), folders.end(), holds) ||
         std::any_of(files.begin(), files.end(), [&](const auto& file) { return holds(file.first); });
}

bool FakeFiles::OnDriveWithoutDisk(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || drives_without_disk.count(path[0]) == 0) return false;
  if ((error_mode & win::SEM_FAILCRITICALERRORS) == 0) calls.push_back(std::string("error box ") + path[0] + ":");
  last_error = 21;  // ERROR_NOT_READY
  return true;
}

std::uint32_t FakeFiles::MissingCode(const std::string& path) const {
  std::string name = path;
  if (!name.empty() && name.back() == '\\') name.pop_back();
  const std::size_t slash = name.rfind('\\');
  const bool in_a_folder = slash != std::string::npos && FolderExists(name.substr(0, slash + 1));
  return in_a_folder ? win::ERROR_FILE_NOT_FOUND : win::ERROR_PATH_NOT_FOUND;
}

bool FakeFiles::IsOpen(const std::string& path) const {
  return std::any_of(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second.path == path; });
}

bool FakeFiles::Close(Handle handle) {
  auto open = open_.find(handle);
  const std::string closed = open != open_.end() ? open->second.path : std::string();
  if (open != open_.end()) open_.erase(open);
  RemoveObject(handle);
  // The last handle of a file whose deletion is pending takes its name.
  if (auto file = files.find(closed); !closed.empty() && file != files.end() && file->second.delete_pending &&
                                      !file->second.held_sharing_delete && !IsOpen(closed)) {
    files.erase(file);
  }
  if (close_error) return Fail(*close_error, false);
  if (!closed.empty() && on_file_closed) on_file_closed(whole(), closed);
  return true;
}

bool FakeFiles::Write(Handle handle, const std::string& bytes) {
  calls.push_back("WriteFile " + bytes);
  auto open = open_.find(handle);
  if (write_error || open == open_.end() || !open->second.writable) {
    return Fail(write_error.value_or(win::ERROR_ACCESS_DENIED), false);
  }
  if (on_file_write) on_file_write(whole(), open->second.path);
  File& target = files[open->second.path];
  if (target.writes_before_failure && (*target.writes_before_failure)-- <= 0) {
    return Fail(112u, false);  // ERROR_DISK_FULL
  }
  target.content += bytes;
  return true;
}

bool FakeFiles::ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) {
  calls.push_back("ReadFile " + std::to_string(bytes_to_read));
  *bytes_read = 0;
  if (FakeObject* object = Object(file); object != nullptr && object->read) {
    std::string bytes;
    if (!object->read(bytes, bytes_to_read)) return false;
    std::memcpy(buffer, bytes.data(), bytes.size());
    *bytes_read = static_cast<std::uint32_t>(bytes.size());
    return true;
  }
  auto open = open_.find(file);
  if (open == open_.end()) return Fail(win::ERROR_INVALID_HANDLE, false);
  const std::string& content = files[open->second.path].content;
  const std::size_t start = std::min(open->second.position, content.size());
  const std::size_t n = std::min<std::size_t>(bytes_to_read, content.size() - start);
  std::memcpy(buffer, content.data() + start, n);
  open->second.position = start + n;
  *bytes_read = static_cast<std::uint32_t>(n);
  return true;
}

// A pipe is an object that reads; a file is open by path.
std::uint32_t FakeFiles::GetFileType(Handle file) {
  calls.push_back("GetFileType");
  if (FakeObject* object = Object(file); object != nullptr && (object->read || object->name.rfind("pipe", 0) == 0)) {
    return win::FILE_TYPE_PIPE;
  }
  if (open_.count(file) != 0) return 1;  // FILE_TYPE_DISK
  return Fail(win::ERROR_INVALID_HANDLE, 0u);
}

bool FakeFiles::PeekNamedPipe(Handle pipe, std::uint32_t* total_bytes_available) {
  calls.push_back("PeekNamedPipe");
  *total_bytes_available = 0;
  FakeObject* object = Object(pipe);
  if (object == nullptr || !object->read) return Fail(win::ERROR_INVALID_HANDLE, false);
  const auto available = pipe_bytes.find(pipe);
  *total_bytes_available = available != pipe_bytes.end() ? static_cast<std::uint32_t>(available->second.size()) : 0;
  // As Windows has it: a pipe whose writer has gone, once it is empty, is broken.
  if (*total_bytes_available == 0 && PipeWriterGone(pipe)) return Fail(win::ERROR_BROKEN_PIPE, false);
  return true;
}

std::uint32_t FakeFiles::GetFileAttributesA(const char* file_name) {
  calls.push_back(std::string("GetFileAttributesA ") + file_name);
  return Attributes(file_name);
}

std::uint32_t FakeFiles::Attributes(const std::string& path) {
  if (OnDriveWithoutDisk(path)) return win::INVALID_FILE_ATTRIBUTES;
  if (auto file = files.find(path); file != files.end()) {
    if (file->second.delete_pending) return Fail(win::ERROR_ACCESS_DENIED, win::INVALID_FILE_ATTRIBUTES);
    const std::uint32_t kind = file->second.read_only ? win::FILE_ATTRIBUTE_READONLY : win::FILE_ATTRIBUTE_NORMAL;
    return kind | (file->second.reparse_point ? win::FILE_ATTRIBUTE_REPARSE_POINT : 0);
  }
  if (FolderExists(path.empty() || path.back() == '\\' ? path : path + '\\')) return win::FILE_ATTRIBUTE_DIRECTORY;
  return Fail(MissingCode(path), win::INVALID_FILE_ATTRIBUTES);
}

// The fake's security descriptor is the folder's name, after a marker.
constexpr char kDescriptorMark[] = "SD:";
constexpr std::uint32_t kDescriptorRoom = 1024;

bool FakeFiles::GetFileSecurityA(const char* file_name, std::uint32_t requested_information, void* descriptor,
                                 std::uint32_t length, std::uint32_t* length_needed) {
  calls.push_back(std::string("GetFileSecurityA ") + file_name + " " + Hex(requested_information) + " " +
                  std::to_string(length));
  if (OnDriveWithoutDisk(file_name)) return false;
  if (!FolderExists(file_name)) return Fail(MissingCode(file_name), false);
  const std::string text = std::string(kDescriptorMark) + file_name;
  *length_needed = kDescriptorRoom;
  if (length < kDescriptorRoom || text.size() + 1 > length) return Fail(122u, false);  // ERROR_INSUFFICIENT_BUFFER
  std::memcpy(descriptor, text.c_str(), text.size() + 1);
  return true;
}

bool FakeFiles::OpenProcessToken(Handle process, std::uint32_t desired_access, Handle* token) {
  calls.push_back(std::string("OpenProcessToken ") + (process == kCurrentProcess ? "self " : "other ") +
                  Hex(desired_access));
  if (token_unavailable) return Fail(win::ERROR_ACCESS_DENIED, false);
  *token = NewHandle();
  AddObject(*token, FakeObject{"token", {}, {}, {}});
  token_access_[*token] = desired_access;
  return true;
}

bool FakeFiles::DuplicateToken(Handle token, std::uint32_t impersonation_level, Handle* duplicate) {
  calls.push_back("DuplicateToken " + std::to_string(impersonation_level));
  // As on Windows: only a token opened for it can be duplicated.
  const auto opened = token_access_.find(token);
  if (opened == token_access_.end() || (opened->second & win::TOKEN_DUPLICATE) == 0) {
    return Fail(win::ERROR_ACCESS_DENIED, false);
  }
  *duplicate = NewHandle();
  AddObject(*duplicate, FakeObject{"impersonation token", {}, {}, {}});
  return true;
}

bool FakeFiles::AccessCheck(void* descriptor, Handle token, std::uint32_t desired_access, std::uint32_t* granted,
                            bool* access_status) {
  calls.push_back("AccessCheck " + Hex(desired_access));
  // As on Windows: only a token duplicated for impersonation is checked.
  const FakeObject* checked = Object(token);
  if (checked == nullptr || checked->name != "impersonation token") return Fail(1309u, false);  // ERROR_NO_IMPERSONATION_TOKEN
  const std::string text = static_cast<const char*>(descriptor);
  if (text.rfind(kDescriptorMark, 0) != 0) return Fail(win::ERROR_INVALID_PARAMETER, false);
  const bool denied = no_create_folders.count(text.substr(sizeof kDescriptorMark - 1)) != 0;
  *granted = denied ? 0 : desired_access;
  *access_status = !denied;
  if (denied) last_error = win::ERROR_ACCESS_DENIED;
  return true;
}

std::uint32_t FakeFiles::GetFileAttributesW(const char16_t* file_name) {
  calls.push_back("GetFileAttributesW " + Utf8(file_name));
  return Attributes(Utf8(file_name));
}

bool FakeFiles::GetFileInformationByHandle(Handle file, FileInformation* information) {
  calls.push_back("GetFileInformationByHandle");
  auto open = open_.find(file);
  if (open == open_.end()) return Fail(win::ERROR_INVALID_HANDLE, false);
  if (open->second.folder) {
    *information = FileInformation{win::FILE_ATTRIBUTE_DIRECTORY, 1};
    return true;
  }
  const File& f = files[open->second.path];
  const std::uint32_t kind = f.read_only ? win::FILE_ATTRIBUTE_READONLY : win::FILE_ATTRIBUTE_NORMAL;
  *information = FileInformation{kind | (f.reparse_point ? win::FILE_ATTRIBUTE_REPARSE_POINT : 0), f.links};
  return true;
}

std::uint32_t FakeFiles::GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                                   std::uint32_t flags) {
  calls.push_back("GetFinalPathNameByHandleA " + std::to_string(size) + " " + Hex(flags));
  if ((flags & ~win::VOLUME_NAME_NT) != win::FILE_NAME_NORMALIZED) return NotModelled(calls.back(), 0u);
  if (!has_final_path_call) return Fail(win::ERROR_PROC_NOT_FOUND, 0u);
  auto open = open_.find(file);
  if (open == open_.end()) return Fail(win::ERROR_INVALID_HANDLE, 0u);
  if (auto refused = final_path_errors.find(open->second.path); refused != final_path_errors.end()) {
    return Fail(refused->second, 0u);
  }
  std::string final_path;
  if (auto listed = final_paths.find(open->second.path); listed != final_paths.end()) {
    final_path = listed->second;
  } else {
    std::string opened = open->second.path;
    if (open->second.folder && opened.size() > 3 && opened.back() == '\\') opened.pop_back();
    final_path = opened.rfind("\\\\", 0) == 0 ? "\\\\?\\UNC\\" + opened.substr(2) : "\\\\?\\" + opened;
  }
  // The volume's part of the DOS form: "\\?\X:" or "\\?\UNC".
  const std::string unc = "\\\\?\\UNC\\";
  const bool on_share = final_path.rfind(unc, 0) == 0;
  const char drive = final_path.size() > 5 && final_path[5] == ':' ? final_path[4] : '\0';
  if ((flags & win::VOLUME_NAME_NT) != 0) {
    if (drives_without_nt_name.count(drive) != 0) return Fail(win::ERROR_INVALID_FUNCTION, 0u);
    if (on_share) {
      final_path = "\\Device\\Mup\\" + final_path.substr(unc.size());
    } else if (auto device = volume_devices.find(drive); device != volume_devices.end()) {
      final_path = device->second + final_path.substr(6);
    } else {
      final_path = "\\Device\\HarddiskVolume" + std::to_string(drive - 'A' + 10) + final_path.substr(6);
    }
  } else if (drives_unknown_to_mount_manager.count(drive) != 0) {
    return Fail(win::ERROR_PATH_NOT_FOUND, 0u);
  }
  if (final_path.size() + 1 > size) return static_cast<std::uint32_t>(final_path.size() + 1);
  std::memcpy(path, final_path.c_str(), final_path.size() + 1);
  return static_cast<std::uint32_t>(final_path.size() + (final_path_counts_nul ? 1 : 0));
}

std::string FakeFiles::MappedBytes(const std::string& path) { return files[path].content; }

bool FakeFiles::WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                          std::uint32_t* bytes_written) {
  const std::string bytes(static_cast<const char*>(buffer), bytes_to_write);
  *bytes_written = 0;
  FakeObject* found = Object(file);
  if (found == nullptr || !found->write) {
    calls.push_back("WriteFile " + bytes);
    return Fail(win::ERROR_ACCESS_DENIED, false);
  }
  if (const auto open = open_.find(file); open != open_.end()) {
    File& target = files[open->second.path];
    if (target.writes_before_short && (*target.writes_before_short)-- <= 0) {
      if (!found->write(bytes.substr(0, bytes.size() / 2))) return false;
      *bytes_written = bytes_to_write / 2;
      last_error = 0;
      return true;
    }
  }
  if (!found->write(bytes)) return false;
  *bytes_written = bytes_to_write;
  return true;
}

std::uint32_t FakeFiles::GetSystemDirectoryA(char* buffer, std::uint32_t size) {
  calls.push_back("GetSystemDirectoryA " + std::to_string(size));
  if (system_directory_error) return Fail(*system_directory_error, 0u);
  if (system_directory.size() + 1 > size) return static_cast<std::uint32_t>(system_directory.size() + 1);
  std::memcpy(buffer, system_directory.c_str(), system_directory.size() + 1);
  return static_cast<std::uint32_t>(system_directory.size());
}

bool FakeFiles::GetFileSizeEx(Handle file, std::uint64_t* size) {
  calls.push_back("GetFileSizeEx");
  const auto open = open_.find(file);
  if (open == open_.end() || open->second.folder) return Fail(win::ERROR_INVALID_HANDLE, false);
  *size = MappedBytes(open->second.path).size();
  return true;
}

Handle FakeFiles::CreateFileMappingA(Handle file, std::uint32_t protect, std::uint32_t maximum_size_high,
                                     std::uint32_t maximum_size_low) {
  const auto open = open_.find(file);
  calls.push_back("CreateFileMappingA " + (open != open_.end() ? open->second.path : std::string("bad handle!")) +
                  " " + Hex(protect) + " " + std::to_string(maximum_size_high) + " " +
                  std::to_string(maximum_size_low));
  if (open == open_.end() || open->second.folder) return Fail<Handle>(win::ERROR_INVALID_HANDLE, nullptr);
  if (protect == win::PAGE_READONLY && open->second.writable) return Fail<Handle>(win::ERROR_ACCESS_DENIED, nullptr);
  if (MappedBytes(open->second.path).empty()) return Fail<Handle>(win::ERROR_FILE_INVALID, nullptr);
  const Handle mapping = NewHandle();
  AddObject(mapping, FakeObject{"mapping " + open->second.path, [this, mapping] {
                                  mappings_.erase(mapping);
                                  RemoveObject(mapping);
                                  return true;
                                }, {}, {}});
  mappings_[mapping] = open->second.path;
  return mapping;
}

void* FakeFiles::MapViewOfFile(Handle mapping, std::uint32_t desired_access, std::uint32_t offset_high,
                               std::uint32_t offset_low, std::size_t bytes) {
  const auto made = mappings_.find(mapping);
  calls.push_back("MapViewOfFile " + (made != mappings_.end() ? made->second : std::string("bad handle!")) + " " +
                  Hex(desired_access) + " " + std::to_string(offset_high) + " " + std::to_string(offset_low) + " " +
                  std::to_string(bytes));
  if (made == mappings_.end()) return Fail<void*>(win::ERROR_INVALID_HANDLE, nullptr);
  // A copy of its own, so that a read past its end is the sanitizer's to
  // catch; the mapping may close while the view lives, as on Windows.
  std::string view = MappedBytes(made->second);
  auto* base = new unsigned char[view.size()];
  std::memcpy(base, view.data(), view.size());
  views_[base] = made->second;
  return base;
}

bool FakeFiles::UnmapViewOfFile(const void* base) {
  calls.push_back("UnmapViewOfFile");
  const auto view = views_.find(base);
  if (view == views_.end()) return Fail(487u, false);  // ERROR_INVALID_ADDRESS: no view there
  delete[] static_cast<const unsigned char*>(base);
  views_.erase(view);
  return true;
}

}  // namespace zq
