#include "system/plain_file.h"

#include <cstddef>
#include <cstdint>

#include "system/owners.h"
#include "system/same_name.h"

namespace zq {
namespace {

// The longest path the system hands out.
constexpr std::uint32_t kPathRoom = 32768;
char file_final[kPathRoom];
char folder_final[kPathRoom];
char folder_name[kPathRoom];

// The final path of an open handle under the volume's name `volume`
// (VOLUME_NAME_NT or VOLUME_NAME_DOS), or an empty view with the last-error
// code of the failure (none is set for a path longer than the room).
// Windows Vista and Server 2008 count the terminating NUL in the length
// they return; later versions do not.
std::string_view FinalPath(Files& files, Handle handle, char* room, std::uint32_t volume) {
  std::uint32_t length = files.GetFinalPathNameByHandleA(handle, room, kPathRoom, win::FILE_NAME_NORMALIZED | volume);
  if (length == 0 || length >= kPathRoom) return std::string_view();
  if (room[length - 1] == '\0') --length;
  return std::string_view(room, length);
}

}  // namespace

bool IsPlainFileAt(SystemParts<Files, Environment> system, Handle file, std::string_view full_path) {
  return PlainFileProblem(system, file, full_path) == 0;
}

std::uint32_t PlainFileProblem(SystemParts<Files, Environment> system, Handle file, std::string_view full_path) {
  Files& files = system.get<Files>();
  Environment& environment = system.get<Environment>();
  // A query that failed: its code, or a link's where it gave none, or the
  // link's own (a reparse point the system does not follow).
  const auto failed = [&files] {
    const std::uint32_t code = files.GetLastError();
    return code != 0 ? code : kLinkCode;
  };
  FileInformation information;
  if (!files.GetFileInformationByHandle(file, &information)) return failed();
  if ((information.dwFileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kLinkCode;
  if (information.nNumberOfLinks != 1) return kLinkCode;

  // Under the volume's device name, which every volume has on Windows, a
  // DOS name only the volumes the mount manager names; where the file
  // system gives no device name (Wine's view of a Unix mount it was not
  // told of), both paths are taken under the DOS name instead.
  std::uint32_t volume = win::VOLUME_NAME_NT;
  std::string_view final_file = FinalPath(files, file, file_final, volume);
  if (final_file.empty()) {
    // Windows XP has no such call: the two checks above are all it allows.
    if (files.GetLastError() == win::ERROR_PROC_NOT_FOUND) return 0;
    volume = win::VOLUME_NAME_DOS;
    final_file = FinalPath(files, file, file_final, volume);
    if (final_file.empty()) return failed();
  }

  // The folder with its final backslash, so that a drive's root opens too.
  const std::size_t slash = full_path.rfind('\\');
  if (slash == std::string_view::npos || slash + 1 >= kPathRoom) return kLinkCode;
  for (std::size_t i = 0; i <= slash; ++i) folder_name[i] = full_path[i];
  folder_name[slash + 1] = '\0';
  FileHandle folder(files, files.CreateFileA(folder_name, 0,
                                             win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                             win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS));
  if (!folder.is_valid()) {
    // A folder gone from under the file opened in it has changed.
    const std::uint32_t code = files.GetLastError();
    return code == win::ERROR_FILE_NOT_FOUND || code == win::ERROR_PATH_NOT_FOUND ? kLinkCode : failed();
  }
  std::string_view final_folder = FinalPath(files, folder.get(), folder_final, volume);
  if (final_folder.empty()) return failed();
  if (final_folder.back() == '\\') final_folder.remove_suffix(1);

  // The name with its backslash. (No substr: the product throws nothing.)
  const std::string_view name(full_path.data() + slash, full_path.size() - slash);
  if (final_file.size() != final_folder.size() + name.size()) return kLinkCode;
  const bool same =
      SameName(environment, std::string_view(final_file.data(), final_folder.size()), final_folder) &&
      SameName(environment, std::string_view(final_file.data() + final_folder.size(), name.size()), name);
  return same ? 0 : kLinkCode;
}

}  // namespace zq
