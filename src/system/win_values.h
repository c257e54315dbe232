// Win32 values the tool uses, under their Win32 names, and the handle type
// every part of the seam (system/system.h) takes. Win32System checks each
// value against <windows.h> at compile time.
#ifndef ZQRENEW_SYSTEM_WIN_VALUES_H_
#define ZQRENEW_SYSTEM_WIN_VALUES_H_

#include <cstdint>

namespace zq {

using Handle = void*;  // HANDLE, HKEY, HMODULE, HWND

namespace win {
inline const Handle INVALID_HANDLE_VALUE = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
inline const Handle HKEY_LOCAL_MACHINE =
    reinterpret_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));

constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
constexpr std::uint32_t KEY_SET_VALUE = 0x2;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x4;
constexpr std::uint32_t SYNCHRONIZE = 0x00100000;
constexpr std::uint32_t JOB_OBJECT_QUERY = 0x4;
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t FILE_SHARE_READ = 0x1;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr std::uint32_t FILE_APPEND_DATA = 0x4;
constexpr std::uint32_t CP_ACP = 0;
constexpr std::uint32_t CP_OEMCP = 1;
constexpr std::uint32_t MB_ERR_INVALID_CHARS = 0x8;
constexpr std::uint32_t WC_NO_BEST_FIT_CHARS = 0x400;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;
constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr std::uint32_t FILE_NAME_NORMALIZED = 0x0;
constexpr std::uint32_t VOLUME_NAME_DOS = 0x0;
constexpr std::uint32_t VOLUME_NAME_NT = 0x2;
constexpr std::uint32_t LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
constexpr std::uint32_t PAGE_READONLY = 0x2;
constexpr std::uint32_t FILE_MAP_READ = 0x4;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t KEY_QUERY_VALUE = 0x1;
constexpr std::uint32_t ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID = 0x4;
constexpr std::uint32_t ACTCTX_FLAG_RESOURCE_NAME_VALID = 0x8;
constexpr std::uint32_t ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION = 2;
constexpr std::uint32_t ERROR_SXS_CANT_GEN_ACTCTX = 14001;
constexpr std::uint32_t AssemblyDetailedInformationInActivationContext = 3;
constexpr std::uint32_t OWNER_SECURITY_INFORMATION = 0x1;
constexpr std::uint32_t GROUP_SECURITY_INFORMATION = 0x2;
constexpr std::uint32_t DACL_SECURITY_INFORMATION = 0x4;
constexpr std::uint32_t TOKEN_DUPLICATE = 0x2;
constexpr std::uint32_t TOKEN_QUERY = 0x8;
constexpr std::uint32_t SecurityImpersonation = 2;
constexpr std::uint32_t FILE_ADD_FILE = 0x2;
constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr std::uint32_t LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
constexpr std::uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;
constexpr std::uint32_t CREATE_SUSPENDED = 0x4;
constexpr std::uint32_t CREATE_NEW_CONSOLE = 0x10;
constexpr std::uint32_t CREATE_UNICODE_ENVIRONMENT = 0x400;
constexpr std::uint32_t CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
constexpr std::uint32_t DUPLICATE_SAME_ACCESS = 0x2;
constexpr std::uint32_t READ_CONTROL = 0x00020000;
constexpr std::uint32_t MUTEX_MODIFY_STATE = 0x1;
constexpr std::uint32_t SE_KERNEL_OBJECT = 6;
constexpr std::uint32_t TokenUser = 1;
constexpr std::uint32_t WinLocalSystemSid = 22;
constexpr std::uint32_t CREATE_DEFAULT_ERROR_MODE = 0x04000000;
constexpr std::uint32_t SEM_FAILCRITICALERRORS = 0x1;
constexpr std::uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;
constexpr std::uint32_t SEM_NOGPFAULTERRORBOX = 0x2;
constexpr std::uint32_t STARTF_USESHOWWINDOW = 0x1;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_ABANDONED = 0x80;
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t JobObjectAssociateCompletionPortInformation = 7;
constexpr std::uint32_t JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO = 4;
constexpr std::uint32_t JobObjectBasicAccountingInformation = 1;
constexpr std::uint32_t JobObjectBasicProcessIdList = 3;
constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr std::uint32_t WinBuiltinAdministratorsSid = 26;
constexpr std::uint32_t SDDL_REVISION_1 = 1;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr std::uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr std::uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
constexpr std::uint32_t STD_ERROR_HANDLE = static_cast<std::uint32_t>(-12);
constexpr std::uint16_t KEY_EVENT = 0x1;
constexpr std::uint32_t RIGHT_ALT_PRESSED = 0x1;
constexpr std::uint32_t LEFT_ALT_PRESSED = 0x2;
constexpr std::uint32_t RIGHT_CTRL_PRESSED = 0x4;
constexpr std::uint32_t LEFT_CTRL_PRESSED = 0x8;
constexpr std::uint32_t SHIFT_PRESSED = 0x10;
constexpr std::uint32_t ENHANCED_KEY = 0x100;
constexpr std::uint16_t VK_PRIOR = 0x21;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F12 = 0x7B;
constexpr std::int32_t SW_SHOWMINNOACTIVE = 7;
constexpr std::uint32_t CTRL_C_EVENT = 0;
constexpr std::uint32_t CTRL_BREAK_EVENT = 1;
constexpr std::uint32_t CTRL_CLOSE_EVENT = 2;

constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
constexpr std::uint32_t ERROR_BAD_UNIT = 20;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_BAD_PATHNAME = 161;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_INVALID_ORDINAL = 182;
constexpr std::uint32_t ERROR_FILE_INVALID = 1006;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_WAIT_TIMEOUT = 258;  // WAIT_TIMEOUT, as a last-error code
constexpr std::uint32_t ERROR_CANT_ACCESS_FILE = 1920;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 0x1;
constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 0x2;
constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 0x4;
constexpr std::uint32_t TIME_ZONE_ID_UNKNOWN = 0;
constexpr std::uint32_t TIME_ZONE_ID_STANDARD = 1;
constexpr std::uint32_t TIME_ZONE_ID_DAYLIGHT = 2;
constexpr std::uint32_t TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;
constexpr std::uint32_t CP_UTF8 = 65001;
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t CTRL_LOGOFF_EVENT = 5;
constexpr std::uint32_t CTRL_SHUTDOWN_EVENT = 6;
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t DELETE = 0x00010000;
constexpr std::uint32_t FILE_READ_ATTRIBUTES = 0x80;
}  // namespace win

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_WIN_VALUES_H_
