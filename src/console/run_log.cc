#include "console/run_log.h"

#include <atomic>

#include "common/text_field.h"
#include "console/local_time.h"
#include "console/log_line.h"
#include "console/output_gate.h"
#include "system/plain_file.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "0.0.0"
#endif

namespace zq {
namespace {

std::atomic<Handle> log_handle{nullptr};
std::string_view log_path;

constexpr std::uint32_t kDiskFull = 112;  // ERROR_DISK_FULL

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

RunLog::~RunLog() { log_handle.store(nullptr); }

std::string_view RunLogPath() { return log_path; }

bool RunLogIsOpen() { return log_handle.load() != nullptr; }

std::uint32_t RunLog::Open(std::string_view path, bool* unverified) {
  Files& files = system_.get<Files>();
  FileHandle& log = file_;
  if (unverified != nullptr) *unverified = false;
  // Appended to, never emptied: it keeps the runs before this one. Another
  // run may open it while this one goes on and append after it. A symbolic
  // link is opened as itself, not followed. Deleting is shared, so that a
  // log this open made and the check refuses can be deleted through it.
  log.reset(files.CreateFileA(path.data(), win::FILE_APPEND_DATA,
                              win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE, win::OPEN_ALWAYS,
                              win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (!log.is_valid()) return files.GetLastError();
  // OPEN_ALWAYS tells a file that was there already by this code.
  const bool made_now = files.GetLastError() != win::ERROR_ALREADY_EXISTS;
  // The path as the check needs it: whole, whatever folder it is relative to.
  static char full[32768];
  const std::uint32_t full_length = files.GetFullPathNameA(path.data(), sizeof full, full, nullptr);
  const std::uint32_t problem = full_length == 0 || full_length >= sizeof full
                                    ? kLinkCode
                                    : PlainFileProblem(system_, log.get(), std::string_view(full, full_length));
  if (problem != 0) {
    // Refused, the file this open made is not left behind, empty. It is
    // deleted through its own handle: by the time of the check its name
    // may be another file's. Windows XP has neither ReOpenFile nor
    // SetFileInformationByHandle: there it is deleted by its name, after
    // a check that could only look at the file's attributes and names.
    if (made_now) {
      FileHandle deleting(files, files.ReOpenFile(log.get(), win::DELETE,
                                                  win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                                  0));
      if (deleting) {
        files.SetFileDispositionInfo(deleting.get(), true);
      } else if (files.GetLastError() == win::ERROR_PROC_NOT_FOUND) {
        log.reset();
        files.DeleteFileA(path.data());
      }
    }
    log.reset();
    if (unverified != nullptr) *unverified = problem != kLinkCode;
    return problem;
  }
  log_path = std::string_view(path.data(), path.size());
  return 0;
}

std::uint32_t RunLog::Begin(std::string_view mode, std::string_view first_line) {
  Files& files = system_.get<Files>();
  if (!file_.is_valid()) return 0;
  const GatePass pass(system_.get<Sync>());
  log_handle.store(file_.get());

  // A file of no bytes is the tool's to begin: it declares its encoding.
  std::uint64_t size = 0;
  if (files.GetFileSizeEx(file_.get(), &size) && size == 0) {
    if (const std::uint32_t code = AppendToRunLog(system_, kByteOrderMark); code != 0) return code;
  }
  char computer[64];
  std::uint32_t length = sizeof computer;
  const std::string_view name =
      system_.get<Environment>().GetComputerNameA(computer, &length) ? std::string_view(computer, length) : "?";
  const IsoTime now = LocalIsoTime(system_.get<Sync>());
  LogLine header(system_);
  header.Add("zqrenew " ZQ_VERSION " ").Add(mode).Add(" run on ").Add(name).Add(" at ").Add(now.view());
  if (const std::uint32_t code = header.Finish(); code != 0) return code;
  if (first_line.empty()) return 0;
  LogLine line(system_);
  return line.Add(first_line).Finish();
}

std::uint32_t AppendToRunLog(SystemParts<Files, Sync> system, std::string_view bytes, Writer writer) {
  const ChannelWrite channel(system.get<Sync>(), Channel::kLog, writer);
  const Handle log = log_handle.load();
  if (log == nullptr) return 0;
  std::uint32_t written = 0;
  Files& files = system.get<Files>();
  if (files.WriteFile(log, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) &&
      written == bytes.size()) {
    return 0;
  }
  // A short write without a code is a full disk all the same.
  std::uint32_t code = files.GetLastError();
  if (code == 0) code = kDiskFull;
  log_handle.store(nullptr);
  return code;
}

}  // namespace zq
