// Win32 values the tool uses, under their Win32 names, and the handle type
// every part of the seam (system/system.h) takes.
#ifndef ZQRENEW_SYSTEM_WIN_VALUES_H_
#define ZQRENEW_SYSTEM_WIN_VALUES_H_

#include <cstdint>

// Each Win32 value the tool uses, listed once: its type, its Win32 name and
// its value. Win32System holds each against <windows.h> at compile time.
#define ZQ_WIN_VALUES(X) \
  X(std::uint32_t, KEY_ALL_ACCESS, 0xF003F) \
  X(std::uint32_t, KEY_SET_VALUE, 0x2) \
  X(std::uint32_t, KEY_CREATE_SUB_KEY, 0x4) \
  X(std::uint32_t, SYNCHRONIZE, 0x00100000) \
  X(std::uint32_t, JOB_OBJECT_QUERY, 0x4) \
  X(std::uint32_t, GENERIC_READ, 0x80000000u) \
  X(std::uint32_t, GENERIC_WRITE, 0x40000000u) \
  X(std::uint32_t, FILE_SHARE_READ, 0x1) \
  X(std::uint32_t, FILE_SHARE_WRITE, 0x2) \
  X(std::uint32_t, OPEN_EXISTING, 3) \
  X(std::uint32_t, OPEN_ALWAYS, 4) \
  X(std::uint32_t, FILE_ATTRIBUTE_NORMAL, 0x80) \
  X(std::uint32_t, FILE_ATTRIBUTE_READONLY, 0x1) \
  X(std::uint32_t, FILE_ATTRIBUTE_DIRECTORY, 0x10) \
  X(std::uint32_t, INVALID_FILE_ATTRIBUTES, 0xFFFFFFFFu) \
  X(std::uint32_t, FILE_APPEND_DATA, 0x4) \
  X(std::uint32_t, CP_ACP, 0) \
  X(std::uint32_t, CP_OEMCP, 1) \
  X(std::uint32_t, MB_ERR_INVALID_CHARS, 0x8) \
  X(std::uint32_t, WC_NO_BEST_FIT_CHARS, 0x400) \
  X(std::uint32_t, FILE_SHARE_DELETE, 0x4) \
  X(std::uint32_t, FILE_FLAG_BACKUP_SEMANTICS, 0x02000000) \
  X(std::uint32_t, FILE_FLAG_OPEN_REPARSE_POINT, 0x00200000) \
  X(std::uint32_t, FILE_ATTRIBUTE_REPARSE_POINT, 0x400) \
  X(std::uint32_t, FILE_NAME_NORMALIZED, 0x0) \
  X(std::uint32_t, VOLUME_NAME_DOS, 0x0) \
  X(std::uint32_t, VOLUME_NAME_NT, 0x2) \
  X(std::uint32_t, LOAD_WITH_ALTERED_SEARCH_PATH, 0x8) \
  X(std::uint32_t, PAGE_READONLY, 0x2) \
  X(std::uint32_t, FILE_MAP_READ, 0x4) \
  X(std::uint32_t, REG_SZ, 1) \
  X(std::uint32_t, KEY_QUERY_VALUE, 0x1) \
  X(std::uint32_t, ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID, 0x4) \
  X(std::uint32_t, ACTCTX_FLAG_RESOURCE_NAME_VALID, 0x8) \
  X(std::uint32_t, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, 2) \
  X(std::uint32_t, ERROR_SXS_CANT_GEN_ACTCTX, 14001) \
  X(std::uint32_t, ERROR_INVALID_ADDRESS, 487) \
  X(std::uint32_t, MEM_COMMIT, 0x1000) \
  X(std::uint32_t, MEM_FREE, 0x10000) \
  X(std::uint32_t, MEM_IMAGE, 0x1000000) \
  X(std::uint32_t, AssemblyDetailedInformationInActivationContext, 3) \
  X(std::uint32_t, OWNER_SECURITY_INFORMATION, 0x1) \
  X(std::uint32_t, GROUP_SECURITY_INFORMATION, 0x2) \
  X(std::uint32_t, DACL_SECURITY_INFORMATION, 0x4) \
  X(std::uint32_t, TOKEN_DUPLICATE, 0x2) \
  X(std::uint32_t, TOKEN_QUERY, 0x8) \
  X(std::uint32_t, SecurityImpersonation, 2) \
  X(std::uint32_t, FILE_ADD_FILE, 0x2) \
  X(std::uint32_t, ERROR_BAD_EXE_FORMAT, 193) \
  X(std::uint32_t, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR, 0x100) \
  X(std::uint32_t, LOAD_LIBRARY_SEARCH_SYSTEM32, 0x800) \
  X(std::uint32_t, CREATE_SUSPENDED, 0x4) \
  X(std::uint32_t, CREATE_NEW_CONSOLE, 0x10) \
  X(std::uint32_t, CREATE_UNICODE_ENVIRONMENT, 0x400) \
  X(std::uint32_t, CREATE_BREAKAWAY_FROM_JOB, 0x01000000) \
  X(std::uint32_t, DUPLICATE_SAME_ACCESS, 0x2) \
  X(std::uint32_t, READ_CONTROL, 0x00020000) \
  X(std::uint32_t, MUTEX_MODIFY_STATE, 0x1) \
  X(std::uint32_t, SE_KERNEL_OBJECT, 6) \
  X(std::uint32_t, TokenUser, 1) \
  X(std::uint32_t, WinLocalSystemSid, 22) \
  X(std::uint32_t, CREATE_DEFAULT_ERROR_MODE, 0x04000000) \
  X(std::uint32_t, SEM_FAILCRITICALERRORS, 0x1) \
  X(std::uint32_t, SEM_NOOPENFILEERRORBOX, 0x8000) \
  X(std::uint32_t, SEM_NOGPFAULTERRORBOX, 0x2) \
  X(std::uint32_t, STARTF_USESHOWWINDOW, 0x1) \
  X(std::uint32_t, WAIT_OBJECT_0, 0) \
  X(std::uint32_t, WAIT_ABANDONED, 0x80) \
  X(std::uint32_t, INFINITE, 0xFFFFFFFFu) \
  X(std::uint32_t, JobObjectAssociateCompletionPortInformation, 7) \
  X(std::uint32_t, JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, 4) \
  X(std::uint32_t, JobObjectBasicAccountingInformation, 1) \
  X(std::uint32_t, JobObjectBasicProcessIdList, 3) \
  X(std::uint32_t, PROCESS_QUERY_LIMITED_INFORMATION, 0x1000) \
  X(std::uint32_t, WinBuiltinAdministratorsSid, 26) \
  X(std::uint32_t, SDDL_REVISION_1, 1) \
  X(std::uint32_t, WAIT_TIMEOUT, 0x102) \
  X(std::uint32_t, WAIT_FAILED, 0xFFFFFFFFu) \
  X(std::uint32_t, FORMAT_MESSAGE_IGNORE_INSERTS, 0x200) \
  X(std::uint32_t, FORMAT_MESSAGE_FROM_SYSTEM, 0x1000) \
  X(std::uint32_t, STD_OUTPUT_HANDLE, static_cast<std::uint32_t>(-11)) \
  X(std::uint32_t, STD_ERROR_HANDLE, static_cast<std::uint32_t>(-12)) \
  X(std::uint16_t, KEY_EVENT, 0x1) \
  X(std::uint32_t, RIGHT_ALT_PRESSED, 0x1) \
  X(std::uint32_t, LEFT_ALT_PRESSED, 0x2) \
  X(std::uint32_t, RIGHT_CTRL_PRESSED, 0x4) \
  X(std::uint32_t, LEFT_CTRL_PRESSED, 0x8) \
  X(std::uint32_t, SHIFT_PRESSED, 0x10) \
  X(std::uint32_t, ENHANCED_KEY, 0x100) \
  X(std::uint16_t, VK_PRIOR, 0x21) \
  X(std::uint16_t, VK_DOWN, 0x28) \
  X(std::uint16_t, VK_INSERT, 0x2D) \
  X(std::uint16_t, VK_DELETE, 0x2E) \
  X(std::uint16_t, VK_F1, 0x70) \
  X(std::uint16_t, VK_F12, 0x7B) \
  X(std::int32_t, SW_SHOWMINNOACTIVE, 7) \
  X(std::uint32_t, CTRL_C_EVENT, 0) \
  X(std::uint32_t, CTRL_BREAK_EVENT, 1) \
  X(std::uint32_t, CTRL_CLOSE_EVENT, 2) \
  X(std::uint32_t, ERROR_FILE_NOT_FOUND, 2) \
  X(std::uint32_t, ERROR_PATH_NOT_FOUND, 3) \
  X(std::uint32_t, ERROR_TOO_MANY_OPEN_FILES, 4) \
  X(std::uint32_t, ERROR_ACCESS_DENIED, 5) \
  X(std::uint32_t, ERROR_INVALID_DRIVE, 15) \
  X(std::uint32_t, ERROR_WRITE_PROTECT, 19) \
  X(std::uint32_t, ERROR_BAD_UNIT, 20) \
  X(std::uint32_t, ERROR_INVALID_HANDLE, 6) \
  X(std::uint32_t, ERROR_NOT_ENOUGH_MEMORY, 8) \
  X(std::uint32_t, ERROR_INVALID_DATA, 13) \
  X(std::uint32_t, ERROR_SHARING_VIOLATION, 32) \
  X(std::uint32_t, ERROR_INVALID_NAME, 123) \
  X(std::uint32_t, ERROR_BAD_PATHNAME, 161) \
  X(std::uint32_t, ERROR_FILENAME_EXCED_RANGE, 206) \
  X(std::uint32_t, ERROR_MORE_DATA, 234) \
  X(std::uint32_t, ERROR_DIRECTORY, 267) \
  X(std::uint32_t, ERROR_INVALID_PARAMETER, 87) \
  X(std::uint32_t, ERROR_PROC_NOT_FOUND, 127) \
  X(std::uint32_t, ERROR_MOD_NOT_FOUND, 126) \
  X(std::uint32_t, ERROR_INVALID_ORDINAL, 182) \
  X(std::uint32_t, ERROR_FILE_INVALID, 1006) \
  X(std::uint32_t, ERROR_NO_MORE_ITEMS, 259) \
  X(std::uint32_t, ERROR_NO_UNICODE_TRANSLATION, 1113) \
  X(std::uint32_t, ERROR_CANT_ACCESS_FILE, 1920) \
  X(std::uint32_t, ERROR_ALREADY_EXISTS, 183) \
  X(std::uint32_t, REG_EXPAND_SZ, 2) \
  X(std::uint32_t, REG_DWORD, 4) \
  X(std::uint32_t, REG_MULTI_SZ, 7) \
  X(std::uint32_t, REG_OPTION_NON_VOLATILE, 0) \
  X(std::uint32_t, REG_CREATED_NEW_KEY, 1) \
  X(std::uint16_t, EVENTLOG_ERROR_TYPE, 0x1) \
  X(std::uint16_t, EVENTLOG_WARNING_TYPE, 0x2) \
  X(std::uint16_t, EVENTLOG_INFORMATION_TYPE, 0x4) \
  X(std::uint32_t, TIME_ZONE_ID_UNKNOWN, 0) \
  X(std::uint32_t, TIME_ZONE_ID_STANDARD, 1) \
  X(std::uint32_t, TIME_ZONE_ID_DAYLIGHT, 2) \
  X(std::uint32_t, TIME_ZONE_ID_INVALID, 0xFFFFFFFFu) \
  X(std::uint32_t, CP_UTF8, 65001) \
  X(std::uint32_t, ERROR_INVALID_FUNCTION, 1) \
  X(std::uint32_t, ERROR_FILE_EXISTS, 80) \
  X(std::uint32_t, CTRL_LOGOFF_EVENT, 5) \
  X(std::uint32_t, CTRL_SHUTDOWN_EVENT, 6) \
  X(std::uint32_t, CREATE_NEW, 1) \
  X(std::uint32_t, DELETE, 0x00010000) \
  X(std::uint32_t, FILE_READ_ATTRIBUTES, 0x80) \
  X(std::uint32_t, STD_INPUT_HANDLE, static_cast<std::uint32_t>(-10)) \
  X(std::uint32_t, STARTF_USESTDHANDLES, 0x100) \
  X(std::uint32_t, DETACHED_PROCESS, 0x8) \
  X(std::uint32_t, HANDLE_FLAG_INHERIT, 0x1) \
  X(std::uint32_t, FILE_TYPE_PIPE, 3) \
  X(std::uint32_t, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, 0x2000) \
  X(std::uint32_t, JobObjectExtendedLimitInformation, 9) \
  X(std::uint32_t, ERROR_BROKEN_PIPE, 109) \
  X(std::uint32_t, STILL_ACTIVE, 259)

namespace zq {

using Handle = void*;  // HANDLE, HKEY, HMODULE, HWND

namespace win {
inline const Handle INVALID_HANDLE_VALUE = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
inline const Handle HKEY_LOCAL_MACHINE =
    reinterpret_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));

#define ZQ_DEFINE_WIN_VALUE(type, name, value) constexpr type name = value;
ZQ_WIN_VALUES(ZQ_DEFINE_WIN_VALUE)
#undef ZQ_DEFINE_WIN_VALUE
// WAIT_TIMEOUT as a last-error code (GetQueuedCompletionStatus's), which
// <windows.h> does not name.
constexpr std::uint32_t ERROR_WAIT_TIMEOUT = 258;
}  // namespace win

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_WIN_VALUES_H_
