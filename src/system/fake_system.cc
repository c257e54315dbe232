#include "system/fake_system.h"

#include <cstring>
#include <cwchar>

#include <algorithm>
#include <cstring>

namespace zq {
namespace {

std::string Hex(std::uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + out;
}

}  // namespace

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (point >= 0x10000) {
      point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (point >> 10));
      out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}

std::string Utf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t point = utf16[i];
    if (point >= 0xD800 && point < 0xDC00 && i + 1 < utf16.size()) {
      point = 0x10000 + ((point - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

FakeSystem::FakeSystem() {
  system_texts[2] = "The system cannot find the file specified.\r\n";
  system_texts[5] = "Access is denied.\r\n";
}

std::string FakeSystem::Stdout() const {
  std::string all;
  for (const std::string& line : stdout_lines) all += line;
  return all;
}

std::int32_t FakeSystem::RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options,
                                       std::uint32_t sam_desired, Handle* result) {
  calls.push_back("RegOpenKeyExA " + std::string(key == win::HKEY_LOCAL_MACHINE ? "HKLM\\" : "?\\") + sub_key +
                  " " + std::to_string(options) + " " + Hex(sam_desired));
  *result = open_status == 0 ? kVsKey : nullptr;
  return open_status;
}

std::int32_t FakeSystem::RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved,
                                          std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_size) {
  calls.push_back(std::string("RegQueryValueExA ") + value_name + " " + std::to_string(*data_size) +
                  (reserved == nullptr ? "" : " reserved!") + (key == kVsKey ? "" : " bad key!"));
  if (!install_dir) return 2;
  *type = 1;  // REG_SZ
  if (install_dir->size() > *data_size) {
    *data_size = static_cast<std::uint32_t>(install_dir->size());
    return win::ERROR_MORE_DATA;
  }
  std::memcpy(data, install_dir->data(), install_dir->size());
  *data_size = static_cast<std::uint32_t>(install_dir->size());
  return 0;
}

std::int32_t FakeSystem::RegCloseKey(Handle key) {
  calls.push_back(key == kVsKey ? "RegCloseKey" : "RegCloseKey bad key!");
  return 0;
}

Handle FakeSystem::LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) {
  calls.push_back(std::string("LoadLibraryExA ") + file_name + " " + Hex(flags) + (file ? " file!" : ""));
  if (on_module_call) on_module_call(*this, calls.back());
  constexpr std::uint32_t kSearchFlags = win::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | win::LOAD_LIBRARY_SEARCH_SYSTEM32;
  if (old_loader && (flags & kSearchFlags) != 0) {
    last_error = win::ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  if (modules.count(file_name) == 0) {
    last_error = load_error;
    return nullptr;
  }
  Handle h = NewHandle();
  loaded_[h] = file_name;
  return h;
}

bool FakeSystem::SetDefaultDllDirectories(std::uint32_t directory_flags) {
  calls.push_back("SetDefaultDllDirectories " + Hex(directory_flags));
  if (old_loader) {
    last_error = win::ERROR_PROC_NOT_FOUND;
    return false;
  }
  return true;
}

bool FakeSystem::SetDllDirectoryA(const char* path_name) {
  calls.push_back(std::string("SetDllDirectoryA [") + path_name + "]");
  return true;
}

EntryPoint FakeSystem::GetProcAddress(Handle module, const char* proc_name) {
  calls.push_back(std::string("GetProcAddress ") + proc_name);
  auto loaded = loaded_.find(module);
  if (loaded == loaded_.end() || modules[loaded->second].exports.count(proc_name) == 0) {
    last_error = proc_error;
    return nullptr;
  }
  entry_points_.emplace_back(loaded->second, proc_name);
  return reinterpret_cast<EntryPoint>(entry_points_.size());
}

std::int32_t FakeSystem::CallEntryPoint(EntryPoint entry) {
  const auto& [path, name] = entry_points_.at(reinterpret_cast<std::uintptr_t>(entry) - 1);
  calls.push_back("CallEntryPoint " + name);
  if (on_module_call) on_module_call(*this, calls.back() + " " + path);
  return modules[path].exports[name];
}

bool FakeSystem::FreeLibrary(Handle module) {
  auto loaded = loaded_.find(module);
  calls.push_back("FreeLibrary " + (loaded == loaded_.end() ? std::string("unknown!") : loaded->second));
  if (loaded == loaded_.end()) return false;
  loaded_.erase(loaded);
  return true;
}

std::uint32_t FakeSystem::GetLastError() {
  calls.push_back("GetLastError");
  return last_error;
}

std::uint32_t FakeSystem::FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                                         std::uint32_t language_id, char* buffer, std::uint32_t size) {
  calls.push_back("FormatMessageA " + Hex(flags) + " " + std::to_string(message_id) + " " +
                  std::to_string(language_id) + " " + std::to_string(size) + (source ? " source!" : ""));
  auto text = system_texts.find(message_id);
  if (text == system_texts.end()) {
    last_error = 317;  // ERROR_MR_MID_NOT_FOUND
    return 0;
  }
  // Without FORMAT_MESSAGE_IGNORE_INSERTS a text with a marker needs
  // arguments, and none are passed.
  if ((flags & win::FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && text->second.find('%') != std::string::npos) {
    last_error = 87;  // ERROR_INVALID_PARAMETER
    return 0;
  }
  if (text->second.size() + 1 > size) {
    last_error = 122;  // ERROR_INSUFFICIENT_BUFFER
    return 0;
  }
  std::memcpy(buffer, text->second.c_str(), text->second.size() + 1);
  return static_cast<std::uint32_t>(text->second.size());
}

std::uint32_t FakeSystem::GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) {
  const std::string wanted = Utf8(name);
  calls.push_back("GetEnvironmentVariableW " + wanted);
  auto value = environment.find(wanted);
  if (value == environment.end()) {
    last_error = 203;  // ERROR_ENVVAR_NOT_FOUND
    return 0;
  }
  const std::u16string v = Utf16(value->second);
  if (v.size() + 1 > size) return static_cast<std::uint32_t>(v.size() + 1);
  std::copy(v.c_str(), v.c_str() + v.size() + 1, buffer);
  return static_cast<std::uint32_t>(v.size());
}

char16_t* FakeSystem::GetEnvironmentStringsW() {
  calls.push_back("GetEnvironmentStringsW");
  environment_block_.clear();
  for (const auto& [name, value] : environment) environment_block_ += Utf16(name + "=" + value) + u'\0';
  environment_block_ += u'\0';
  return environment_block_.data();
}

bool FakeSystem::FreeEnvironmentStringsW(char16_t* block) {
  calls.push_back(block == environment_block_.data() ? "FreeEnvironmentStringsW" : "FreeEnvironmentStringsW other!");
  return true;
}

std::uint32_t FakeSystem::GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                           char** file_part) {
  calls.push_back(std::string("GetFullPathNameA ") + file_name + " " + std::to_string(buffer_length));
  std::string name = file_name;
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

Handle FakeSystem::CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                               std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) {
  std::string path = file_name;
  calls.push_back("CreateFileA " + path + " " + Hex(desired_access) + " " + Hex(share_mode) + " " +
                  std::to_string(creation_disposition) + " " + Hex(flags_and_attributes));
  auto fail = [this](std::uint32_t code) {
    last_error = code;
    return win::INVALID_HANDLE_VALUE;
  };
  if (path == "CONIN$") return conin_available ? kConin : fail(6);
  if (path == "CONOUT$") return conout_available ? kConout : fail(6);
  auto scripted = create_errors.find(path);
  if (scripted != create_errors.end()) return fail(scripted->second);
  if ((flags_and_attributes & win::FILE_FLAG_BACKUP_SEMANTICS) != 0 && files.count(path) == 0) {
    Handle h = NewHandle();
    open_files_[h] = OpenFile{path, false, false, 0, true};
    return h;
  }

  const bool appending = (desired_access & win::FILE_APPEND_DATA) != 0;
  const bool writable = (desired_access & win::GENERIC_WRITE) != 0 || appending;
  auto file = files.find(path);
  if (file == files.end()) {
    if (creation_disposition != win::OPEN_ALWAYS) return fail(2);
    files[path] = File{};
  } else if (file->second.held_for_writing && (share_mode & win::FILE_SHARE_WRITE) == 0) {
    return fail(win::ERROR_SHARING_VIOLATION);
  } else if (file->second.read_only && writable) {
    return fail(5);
  }
  Handle h = NewHandle();
  open_files_[h] = OpenFile{path, writable, appending, 0, false};
  return h;
}

bool FakeSystem::IsOpen(const std::string& path) const {
  for (const auto& [handle, open] : open_files_) {
    if (open.path == path) return true;
  }
  return false;
}

bool FakeSystem::ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) {
  calls.push_back("ReadFile " + std::to_string(bytes_to_read));
  *bytes_read = 0;
  auto open = open_files_.find(file);
  if (open == open_files_.end()) {
    last_error = 6;
    return false;
  }
  const std::string& content = files[open->second.path].content;
  const std::size_t start = open->second.position < content.size() ? open->second.position : content.size();
  const std::size_t n = std::min<std::size_t>(bytes_to_read, content.size() - start);
  std::memcpy(buffer, content.data() + start, n);
  open->second.position = start + n;
  *bytes_read = static_cast<std::uint32_t>(n);
  return true;
}

std::uint32_t FakeSystem::GetFileAttributesA(const char* file_name) {
  calls.push_back(std::string("GetFileAttributesA ") + file_name);
  std::string path = file_name;
  if (folders.count(path) != 0) return win::FILE_ATTRIBUTE_DIRECTORY;
  if (files.count(path) != 0) return win::FILE_ATTRIBUTE_NORMAL;
  last_error = 3;  // ERROR_PATH_NOT_FOUND
  return win::INVALID_FILE_ATTRIBUTES;
}

bool FakeSystem::GetFileInformationByHandle(Handle file, FileInformation* information) {
  calls.push_back("GetFileInformationByHandle");
  auto open = open_files_.find(file);
  if (open == open_files_.end()) {
    last_error = 6;
    return false;
  }
  if (open->second.folder) {
    *information = FileInformation{win::FILE_ATTRIBUTE_DIRECTORY, 1};
    return true;
  }
  const File& f = files[open->second.path];
  *information = FileInformation{f.reparse_point ? win::FILE_ATTRIBUTE_REPARSE_POINT : win::FILE_ATTRIBUTE_NORMAL,
                                 f.links};
  return true;
}

std::uint32_t FakeSystem::GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                                    std::uint32_t flags) {
  calls.push_back("GetFinalPathNameByHandleA " + std::to_string(size) + " " + Hex(flags));
  if (!has_final_path_call) {
    last_error = win::ERROR_PROC_NOT_FOUND;
    return 0;
  }
  auto open = open_files_.find(file);
  if (open == open_files_.end()) {
    last_error = 6;
    return 0;
  }
  std::string final_path;
  if (auto listed = final_paths.find(open->second.path); listed != final_paths.end()) {
    final_path = listed->second;
  } else {
    std::string opened = open->second.path;
    if (open->second.folder && opened.size() > 3 && opened.back() == '\\') opened.pop_back();
    final_path = "\\\\?\\" + opened;
  }
  if (final_path.size() + 1 > size) return static_cast<std::uint32_t>(final_path.size() + 1);
  std::memcpy(path, final_path.c_str(), final_path.size() + 1);
  return static_cast<std::uint32_t>(final_path.size());
}

std::int32_t FakeSystem::MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                             std::int32_t multi_byte_length, char16_t* wide,
                                             std::int32_t wide_length) {
  calls.push_back("MultiByteToWideChar " + std::to_string(code_page) + " " + Hex(flags));
  if (code_page != win::CP_ACP) {
    last_error = 87;
    return 0;
  }
  if (multi_byte_length < 0) multi_byte_length = static_cast<std::int32_t>(std::strlen(multi_byte) + 1);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < multi_byte_length; ++i) {
    const auto byte = static_cast<unsigned char>(multi_byte[i]);
    char16_t unit = byte;
    if (byte >= 0x80) {
      auto mapped = ansi_units.find(byte);
      if (mapped == ansi_units.end()) {
        last_error = win::ERROR_NO_UNICODE_TRANSLATION;
        return 0;
      }
      unit = mapped->second;
    }
    if (n >= wide_length) {
      last_error = 122;
      return 0;
    }
    wide[n++] = unit;
  }
  return n;
}

std::int32_t FakeSystem::WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                             std::int32_t wide_length, char* multi_byte,
                                             std::int32_t multi_byte_length, const char* default_char,
                                             bool* used_default_char) {
  calls.push_back("WideCharToMultiByte " + std::to_string(code_page) + " " + Hex(flags) +
                  (default_char ? " default!" : ""));
  if (code_page != win::CP_OEMCP && code_page != win::CP_ACP) {
    last_error = 87;
    return 0;
  }
  if (used_default_char) *used_default_char = false;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < wide_length; ++i) {
    char byte = '?';
    if (wide[i] < 0x80) {
      byte = static_cast<char>(wide[i]);
    } else if (code_page == win::CP_OEMCP && oem_bytes.count(wide[i]) != 0) {
      byte = static_cast<char>(oem_bytes.at(wide[i]));
    } else if (auto ansi = AnsiByte(wide[i]); code_page == win::CP_ACP && ansi) {
      byte = static_cast<char>(*ansi);
    } else if (auto fit = best_fit.find(wide[i]);
               code_page == win::CP_ACP && (flags & win::WC_NO_BEST_FIT_CHARS) == 0 && fit != best_fit.end()) {
      byte = fit->second;
    } else if (used_default_char) {
      *used_default_char = true;
    }
    if (n >= multi_byte_length) {
      last_error = 122;
      return 0;
    }
    multi_byte[n++] = byte;
  }
  return n;
}

std::optional<unsigned char> FakeSystem::AnsiByte(char16_t unit) const {
  for (const auto& [byte, mapped] : ansi_units) {
    if (mapped == unit) return byte;
  }
  return std::nullopt;
}

bool FakeSystem::SetEndOfFile(Handle file) {
  calls.push_back("SetEndOfFile");
  auto open = open_files_.find(file);
  if (set_end_error || open == open_files_.end() || !open->second.writable) {
    last_error = set_end_error.value_or(5);
    return false;
  }
  files[open->second.path].content.clear();
  return true;
}

bool FakeSystem::WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                           std::uint32_t* bytes_written) {
  std::string bytes(static_cast<const char*>(buffer), bytes_to_write);
  *bytes_written = 0;
  if (file == kStdout || file == kConout) {
    calls.push_back(file == kStdout ? "WriteFile stdout" : "WriteFile CONOUT$");
    if (on_stdout_write) on_stdout_write(*this, bytes);
    if (stdout_writes_before_failure && (*stdout_writes_before_failure)-- <= 0) {
      last_error = stdout_write_error;
      return false;
    }
    stdout_lines.push_back(bytes);
  } else if (file == kStderr) {
    calls.push_back("WriteFile stderr");
    stderr_text += bytes;
  } else {
    calls.push_back("WriteFile " + bytes);
    auto open = open_files_.find(file);
    if (write_error || open == open_files_.end() || !open->second.writable) {
      last_error = write_error.value_or(5);
      return false;
    }
    File& target = files[open->second.path];
    if (target.writes_before_failure && (*target.writes_before_failure)-- <= 0) {
      last_error = 112;  // ERROR_DISK_FULL
      return false;
    }
    files[open->second.path].content += bytes;
  }
  *bytes_written = bytes_to_write;
  return true;
}

bool FakeSystem::CloseHandle(Handle object) {
  const std::map<Handle, const char*> kernel_objects = {
      {kProcess, "process"}, {kThread, "thread"}, {kJob, "job"},       {kPort, "port"},
      {kMutex, "mutex"},     {kEvent, "event"},   {kWatchdogThread, "watchdog"}, {kNamespace, "namespace"}};
  if (auto named = kernel_objects.find(object); named != kernel_objects.end()) {
    calls.push_back(std::string("CloseHandle ") + named->second);
    return true;
  }
  auto open = open_files_.find(object);
  calls.push_back("CloseHandle " + (open == open_files_.end() ? std::string("unknown") : open->second.path));
  std::string closed;
  if (open != open_files_.end()) {
    closed = open->second.path;
    open_files_.erase(open);
  }
  if (close_error) {
    last_error = *close_error;
    return false;
  }
  if (!closed.empty() && on_file_closed) on_file_closed(*this, closed);
  return true;
}

std::uint32_t FakeSystem::GetSystemDirectoryA(char* buffer, std::uint32_t size) {
  calls.push_back("GetSystemDirectoryA " + std::to_string(size));
  if (system_directory.size() + 1 > size) return static_cast<std::uint32_t>(system_directory.size() + 1);
  std::memcpy(buffer, system_directory.c_str(), system_directory.size() + 1);
  return static_cast<std::uint32_t>(system_directory.size());
}

bool FakeSystem::CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                                std::uint32_t creation_flags, const void* environment_block,
                                const char16_t* working_folder, const StartupInfo* startup_info,
                                ProcessInformation* process_information) {
  calls.push_back("CreateProcessW [" + Utf8(application_name) + "] [" + Utf8(command_line) + "] " +
                  (inherit_handles ? "inherit " : "") + Hex(creation_flags) + (environment_block ? " environment" : "") +
                  " [" + Utf8(working_folder) + "] " + Hex(startup_info->dwFlags) + " " +
                  std::to_string(startup_info->wShowWindow));
  if (environment_block != nullptr) {
    // An ANSI block read as UTF-16 would be garbage to the child.
    if ((creation_flags & win::CREATE_UNICODE_ENVIRONMENT) == 0) {
      last_error = win::ERROR_INVALID_PARAMETER;
      return false;
    }
    last_environment.clear();
    for (const char16_t* entry = static_cast<const char16_t*>(environment_block); *entry != u'\0';
         entry += std::char_traits<char16_t>::length(entry) + 1) {
      last_environment.push_back(Utf8(entry));
    }
  }
  if (create_process_error) {
    last_error = *create_process_error;
    return false;
  }
  *process_information = ProcessInformation{kProcess, kThread, 4242, 4243};
  if (on_launch) on_launch(*this);
  return true;
}

std::uint32_t FakeSystem::SleepEx(std::uint32_t milliseconds, bool alertable) {
  calls.push_back("SleepEx " + std::to_string(milliseconds) + (alertable ? " alertable" : ""));
  if (milliseconds == win::INFINITE && !alertable) throw ThreadStopped{};
  if (milliseconds != win::INFINITE) tick_count += milliseconds;
  return 0;
}

std::uint32_t FakeSystem::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
  const char* name = object == kProcess ? "process " : object == kMutex ? "mutex " : object == kEvent ? "event " : "other ";
  calls.push_back("WaitForSingleObject " + std::string(name) + std::to_string(milliseconds));
  if (object == kEvent) return win::WAIT_OBJECT_0;
  if (object == kMutex) {
    if (mutex_abandoned) {
      mutex_abandoned = false;
      return win::WAIT_ABANDONED;
    }
    if (!mutex_held_by_other) return win::WAIT_OBJECT_0;
    if (milliseconds != 0 && on_mutex_wait) on_mutex_wait(*this);
    if (mutex_released_after_ms && *mutex_released_after_ms <= milliseconds) {
      mutex_held_by_other = false;
      return win::WAIT_OBJECT_0;
    }
    if (milliseconds == win::INFINITE) {
      last_error = 6;
      return win::WAIT_FAILED;  // a wait that would never end
    }
    return win::WAIT_TIMEOUT;
  }
  if (object != kProcess || wait_error) {
    last_error = wait_error.value_or(6);
    return win::WAIT_FAILED;
  }
  if (process_exit_code && process_runs_ms <= milliseconds) {
    process_ended_ = true;
    return win::WAIT_OBJECT_0;
  }
  return win::WAIT_TIMEOUT;
}

bool FakeSystem::GetExitCodeProcess(Handle process, std::uint32_t* exit_code) {
  calls.push_back("GetExitCodeProcess");
  if (process != kProcess) return false;
  *exit_code = process_ended_ ? *process_exit_code : 259;  // STILL_ACTIVE
  return true;
}

std::uint32_t FakeSystem::ResumeThread(Handle thread) {
  calls.push_back(std::string("ResumeThread ") + (thread == kThread ? "thread" : "other"));
  return 1;
}

bool FakeSystem::TerminateProcess(Handle process, std::uint32_t exit_code) {
  calls.push_back(std::string("TerminateProcess ") + (process == kCurrentProcess ? "self " : "other ") +
                  std::to_string(exit_code));
  if (process == kCurrentProcess) throw ProcessExit{exit_code};
  return true;
}

Handle FakeSystem::GetCurrentProcess() { return kCurrentProcess; }

std::uint32_t FakeSystem::GetTickCount() {
  calls.push_back("GetTickCount");
  return tick_count;
}

Handle FakeSystem::CreateJobObjectA(const char* name) {
  calls.push_back(std::string("CreateJobObjectA") + (name != nullptr ? std::string(" ") + name : ""));
  if (name != nullptr) job_name = name;
  if (job_create_error) {
    last_error = *job_create_error;
    return nullptr;
  }
  if (job_unavailable) return nullptr;
  const bool other_setup = other_setup_runs_ms.has_value() &&
                           (!other_setup_seen_at_ || tick_count - *other_setup_seen_at_ < *other_setup_runs_ms);
  if (name != nullptr && (other_setup || job_held_elsewhere)) {
    if (other_setup && !other_setup_seen_at_) other_setup_seen_at_ = tick_count;
    own_job_ = false;
    last_error = win::ERROR_ALREADY_EXISTS;
    return kJob;
  }
  own_job_ = true;
  last_error = 0;
  return kJob;
}

bool FakeSystem::QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                           JobObjectBasicAccountingInformation* information) {
  calls.push_back("QueryInformationJobObject " + std::string(job == kJob ? "job " : "other ") +
                  std::to_string(information_class));
  const bool running = !own_job_ && other_setup_seen_at_ && other_setup_runs_ms &&
                       tick_count - *other_setup_seen_at_ < *other_setup_runs_ms;
  // The batch's own tree, once it has joined: until it has run its time.
  const bool tree = assigned_at_ && !(process_exit_code && tick_count - *assigned_at_ >=
                                                              tree_runs_ms.value_or(process_runs_ms));
  if (assigned_at_ && !tree) process_ended_ = true;
  information->ActiveProcesses = running ? 2 : tree ? 1 : 0;
  information->TotalProcesses = own_job_ ? 0 : 2;
  return true;
}

Handle FakeSystem::CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                          std::uint32_t concurrent_threads) {
  calls.push_back("CreateIoCompletionPort " + std::string(file == win::INVALID_HANDLE_VALUE ? "none " : "file! ") +
                  (existing_port ? "existing! " : "") + std::to_string(completion_key) + " " +
                  std::to_string(concurrent_threads));
  return kPort;
}

bool FakeSystem::SetInformationJobObject(Handle job, std::uint32_t information_class,
                                         const JobObjectAssociateCompletionPort* information) {
  calls.push_back("SetInformationJobObject " + std::string(job == kJob ? "job " : "other ") +
                  std::to_string(information_class) + (information->CompletionPort == kPort ? " port" : " other"));
  if (job_port_taken) {
    last_error = win::ERROR_INVALID_PARAMETER;
    return false;
  }
  job_key_ = information->CompletionKey;
  return true;
}

bool FakeSystem::AssignProcessToJobObject(Handle job, Handle process) {
  calls.push_back(std::string("AssignProcessToJobObject ") + (job == kJob ? "job " : "other ") +
                  (process == kProcess ? "process" : "other"));
  if (assign_job_error) {
    last_error = *assign_job_error;
    return false;
  }
  assigned_at_ = tick_count;
  return true;
}

bool FakeSystem::GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred,
                                           std::uintptr_t* completion_key, void** overlapped,
                                           std::uint32_t milliseconds) {
  calls.push_back("GetQueuedCompletionStatus " + std::string(port == kPort ? "port " : "other ") +
                  std::to_string(milliseconds));
  *overlapped = nullptr;
  if (wait_error) {
    last_error = *wait_error;
    return false;
  }
  // First the batch's own start, then, once the tree has ended, the end.
  if (!job_message_sent_) {
    job_message_sent_ = true;
    *bytes_transferred = 6;  // JOB_OBJECT_MSG_NEW_PROCESS
    *completion_key = reinterpret_cast<std::uintptr_t>(job_key_);
    return true;
  }
  const std::uint32_t tree = tree_runs_ms.value_or(process_runs_ms);
  if (process_exit_code && tree <= milliseconds) {
    process_ended_ = true;
    *bytes_transferred = win::JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
    *completion_key = reinterpret_cast<std::uintptr_t>(job_key_);
    return true;
  }
  last_error = win::ERROR_WAIT_TIMEOUT;
  return false;
}

Handle FakeSystem::CreateThread(ThreadStart start, void* parameter) {
  calls.push_back("CreateThread");
  threads_.emplace_back(start, parameter);
  return kWatchdogThread;
}

bool FakeSystem::RunThread(std::size_t index) {
  if (index >= threads_.size()) return false;
  threads_[index].first(threads_[index].second);
  return true;
}

Handle FakeSystem::CreateEventA(bool manual_reset, bool initial_state) {
  calls.push_back(std::string("CreateEventA") + (manual_reset ? " manual" : "") + (initial_state ? " set" : ""));
  return kEvent;
}

bool FakeSystem::SetEvent(Handle event) {
  calls.push_back(std::string("SetEvent ") + (event == kEvent ? "event" : "other"));
  return true;
}

Handle FakeSystem::CreateMutexA(bool initial_owner, const char* name) {
  calls.push_back(std::string("CreateMutexA ") + (initial_owner ? "owned " : "") + name);
  mutex_name = name;
  if (mutex_error) {
    last_error = *mutex_error;
    return nullptr;
  }
  if (mutex_unavailable) {
    last_error = win::ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  return kMutex;
}

Handle FakeSystem::CreateBoundaryDescriptorW(const wchar_t* name, std::uint32_t flags) {
  calls.push_back("CreateBoundaryDescriptorW " + std::string(name, name + std::wcslen(name)) + " " +
                  std::to_string(flags));
  if (!private_namespaces) {
    last_error = namespace_error;
    return nullptr;
  }
  return kBoundary;
}

bool FakeSystem::CreateWellKnownSid(std::uint32_t sid_type, void* sid, std::uint32_t* sid_size) {
  calls.push_back("CreateWellKnownSid " + std::to_string(sid_type));
  if (*sid_size < 16) {
    last_error = 122;  // ERROR_INSUFFICIENT_BUFFER
    return false;
  }
  std::memset(sid, 0x5A, 16);
  *sid_size = 16;
  return true;
}

bool FakeSystem::AddSIDToBoundaryDescriptor(Handle* boundary, void*) {
  calls.push_back(std::string("AddSIDToBoundaryDescriptor ") + (*boundary == kBoundary ? "boundary" : "other"));
  return true;
}

void FakeSystem::DeleteBoundaryDescriptor(Handle boundary) {
  calls.push_back(std::string("DeleteBoundaryDescriptor ") + (boundary == kBoundary ? "boundary" : "other"));
}

bool FakeSystem::ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                      void** descriptor) {
  security_descriptor_ = std::string(text, text + std::wcslen(text));
  calls.push_back("ConvertStringSecurityDescriptorToSecurityDescriptorW " + security_descriptor_ + " " +
                  std::to_string(revision));
  *descriptor = &security_descriptor_;
  return true;
}

void* FakeSystem::LocalFree(void* memory) {
  calls.push_back(std::string("LocalFree ") + (memory == &security_descriptor_ ? "descriptor" : "other"));
  return nullptr;
}

Handle FakeSystem::CreatePrivateNamespaceW(void* security_descriptor, Handle boundary, const wchar_t* alias) {
  calls.push_back("CreatePrivateNamespaceW " +
                  (security_descriptor == &security_descriptor_ ? security_descriptor_ : std::string("other")) +
                  (boundary == kBoundary ? " boundary " : " other ") + std::string(alias, alias + std::wcslen(alias)));
  if (namespace_exists) {
    last_error = win::ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  return kNamespace;
}

Handle FakeSystem::OpenPrivateNamespaceW(Handle boundary, const wchar_t* alias) {
  calls.push_back(std::string("OpenPrivateNamespaceW") + (boundary == kBoundary ? " boundary " : " other ") +
                  std::string(alias, alias + std::wcslen(alias)));
  if (namespace_open_error) {
    last_error = *namespace_open_error;
    return nullptr;
  }
  return kNamespace;
}

bool FakeSystem::GetComputerNameA(char* buffer, std::uint32_t* size) {
  calls.push_back("GetComputerNameA " + std::to_string(*size));
  if (computer_name.size() + 1 > *size) {
    *size = static_cast<std::uint32_t>(computer_name.size() + 1);
    last_error = 111;  // ERROR_BUFFER_OVERFLOW
    return false;
  }
  std::memcpy(buffer, computer_name.c_str(), computer_name.size() + 1);
  *size = static_cast<std::uint32_t>(computer_name.size());
  return true;
}

void FakeSystem::GetLocalTime(SystemTime* time) {
  calls.push_back("GetLocalTime");
  *time = local_time;
}

Handle FakeSystem::GetStdHandle(std::uint32_t std_handle) {
  calls.push_back("GetStdHandle " + std::to_string(static_cast<std::int32_t>(std_handle)));
  if (std_handle == win::STD_OUTPUT_HANDLE) return std_output;
  if (std_handle == win::STD_ERROR_HANDLE) return kStderr;
  return win::INVALID_HANDLE_VALUE;
}

bool FakeSystem::GetConsoleMode(Handle console, std::uint32_t* mode) {
  calls.push_back("GetConsoleMode");
  if (console != kConin) return false;
  *mode = console_mode;
  return true;
}

bool FakeSystem::SetConsoleMode(Handle console, std::uint32_t mode) {
  calls.push_back("SetConsoleMode " + Hex(mode));
  if (console != kConin) return false;
  console_mode = mode;
  return true;
}

bool FakeSystem::ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                                   std::uint32_t* events_read) {
  calls.push_back("ReadConsoleInputA " + std::string(console == kConin ? "CONIN$ " : "other ") +
                  std::to_string(length) + " mode " + Hex(console_mode));
  *events_read = 0;
  if (on_read_console) on_read_console(*this);
  if (input.empty()) {
    last_error = 6;
    return false;
  }
  *buffer = input.front();
  input.pop_front();
  *events_read = 1;
  return true;
}

bool FakeSystem::SetConsoleCtrlHandler(ControlHandler handler, bool add) {
  calls.push_back(add ? "SetConsoleCtrlHandler add" : "SetConsoleCtrlHandler remove");
  control_handler = add ? handler : nullptr;
  return true;
}

void FakeSystem::ExitProcess(std::uint32_t exit_code) {
  calls.push_back("ExitProcess " + std::to_string(exit_code));
  throw ProcessExit{exit_code};
}

InputRecord KeyPress(char ascii, std::uint16_t virtual_key, std::uint32_t control_state) {
  InputRecord r;
  r.EventType = win::KEY_EVENT;
  r.bKeyDown = true;
  r.AsciiChar = ascii;
  r.wVirtualKeyCode = virtual_key;
  r.dwControlKeyState = control_state;
  return r;
}

InputRecord KeyRelease(char ascii, std::uint16_t virtual_key) {
  InputRecord r = KeyPress(ascii, virtual_key);
  r.bKeyDown = false;
  return r;
}

}  // namespace zq
