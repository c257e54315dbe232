# Puts each deliberate fault into the logic in turn, builds the native unit
# tests and runs them: each fault must be caught by at least one test. A
# fault is told by the code it changes, which must occur once in src/; the
# file named with it is where that code lay when the fault was written. A
# fault in the platform's own code (src/system/win32_*.cc), which only the
# seam's contract test shows, names the Win32 tests that catch it: for it
# the Win32 build is made and those tests are run under Wine (ctest).
# Usage (from the project root): python3 tools/deliberate_faults.py [NAME ...]
import pathlib, subprocess, sys
mutations = [
 ("no read-back compare", "src/setup/setup_launch.cc", "if (std::string_view(read_back, length) != batch.bytes) return kChangedBatchCode;", "(void)length;"),
 ("NoDefaultCurrentDirectoryInExePath passed on", "src/setup/setup_environment.cc", 'if (Sets(entry, "NoDefaultCurrentDirectoryInExePath")) continue;', ""),
 ("! allowed in the root", "src/install/install_root.cc", "case '^': case '!':", "case '^':"),
 ("no hard-link check", "src/system/plain_file.cc", "  if (information.nNumberOfLinks != 1) return kLinkCode;\n", ""),
 ("no % refusal", "src/setup/setup_launch.cc", "if (batch.path.find('%') != std::string_view::npos) return NotLaunched(run, win::ERROR_INVALID_NAME);", ""),
 ("no fatal report after held failures", "src/console/console_output.cc", "if (failed_) WriteFailure(system_, failure_unit_, failure_code_);", ""),
 ("watchdog start not awaited", "src/limit/watchdog.cc", "if (thread) system.WaitForSingleObject(started.get(), win::INFINITE);", ""),
 ("wait never returns the watchdog to working", "src/limit/watchdog.cc", "if (!watchdog_.stage_.compare_exchange_strong(expected, kWorking) && expected == kEnding) {", "(void)expected; if (false) {"),
 ("outcome never announced", "src/limit/watchdog.cc", "void Watchdog::Announce(Outcome outcome) {\n", "void Watchdog::Announce(Outcome outcome) {\n  return;\n"),
 ("event typed and numbered by the mapped status", "src/run/run_end.cc", "if (tool.options.quiet) ReportTheEvent(system, row, tool.options.check, line.view());", "if (tool.options.quiet) ReportTheEvent(system, RowOfStatus(ending), tool.options.check, line.view());"),
 ("ToolStatus in the mapping", "src/run/run_end.cc", "SetNumber(system, key.get(), \"ToolStatus\", status);", "SetNumber(system, key.get(), \"ToolStatus\", ending);\n  (void)status;"),
 ("a held batch's cause lost at the end", "src/run/run_end.cc", "if (announced.outcome != Outcome::kUnlisted && announced.status == status) return announced;", "(void)announced;"),
 ("every 64 a retry", "src/setup/setup_outcome.cc", "                 : Outcome::kSetupNotLaunched;", "                 : Outcome::kBatchHeld;"),
 ("a quote inside a value not doubled", "src/common/quoted_value.h", "    if (c == '\"') line.Append(\"\\\"\");\n", ""),
 ("/check's skipped files not told", "src/check/preflight.cc", "if ((findings.skipped_rows() & (1u << row)) != 0) skipped.Skipped(row);", "(void)skipped;"),
 ("/returncodes:msi alone starts an attended run", "src/run/options.cc", "} else if (unattended_only_given && !options.quiet) {", "} else if (false) {"),
 ("a refusal with /returncodes:msi ends 87", "src/run/tool.cc", "MappedStatus(options.msi_codes, RowOf(Outcome::kBadArgument), ExitStatus(Outcome::kBadArgument))", "ExitStatus(Outcome::kBadArgument)"),
 ("an EXE refused as no DLL", "src/image/pe_image.cc", "  const std::size_t sections = optional + optional_size;\n", "  if ((Read16(file + 18) & 0x2000) == 0) {\n    verdict_ = ImageVerdict::kNotX86;\n    return false;\n  }\n  const std::size_t sections = optional + optional_size;\n"),
 ("a section's raw data past the file's end read as whole", "src/image/pe_image.cc", "if (section.raw_size != 0 && !Fits(section.raw_offset, section.raw_size, size_)) return false;", ""),
 ("a section past the image's size read as whole", "src/image/pe_image.cc", "if (pages < next || pages - next >= section_alignment) return false;", "if (pages > next && pages - next >= section_alignment) return false;"),
 ("an image's size beyond its sections taken", "src/image/pe_image.cc", "if (pages < next || pages - next >= section_alignment) return false;", "if (pages < next) return false;"),
 ("alignments not checked", "src/image/pe_image.cc", "if (!PowerOfTwo(section_alignment) || !PowerOfTwo(file_alignment) || section_alignment < file_alignment) return false;", "(void)&PowerOfTwo;"),
 ("a file alignment below a sector taken", "src/image/pe_image.cc", "if ((one_piece || (file_alignment & (kSector - 1)) != 0) && section_alignment != file_alignment) return false;", "if (one_piece && section_alignment != file_alignment) return false;"),
 ("the largest image not checked", "src/image/pe_image.cc", "if (image_size > kLargestImage || headers_size > image_size", "if (headers_size > image_size"),
 ("no SizeOfHeaders taken", "src/image/pe_image.cc", "|| (!one_piece && headers_size == 0)) return false;", ") return false;"),
 ("a section anywhere after the headers", "src/image/pe_image.cc", "      if (section.address != next) return false;\n", "      if (section.address < next) return false;\n      next = section.address;\n"),
 ("a section in one piece away from its raw data", "src/image/pe_image.cc", "section.address != section.raw_offset || section.address < next", "section.address < next"),
 ("no zeros past a section's raw data", "src/image/pe_image.cc", "  part.span = Mapped(section.span) - into;\n", "  part.span = std::min(section.raw_size, Mapped(section.span)) > into ? std::min(section.raw_size, Mapped(section.span)) - into : 0;\n"),
 ("a text not ended by the zeros after the file's bytes", "src/image/pe_image.cc", "  if (part.span > part.held) {\n", "  if (false) {\n"),
 ("ordinal bound > for >=", "src/image/pe_image.cc", "if (index >= export_count_) return function;", "if (index > export_count_) return function;"),
 ("import names read from the first thunk", "src/image/pe_image.cc", "return original != 0 ? original : Get32(Descriptor(dll) + 16, &ok);", "(void)original;\n  return Get32(Descriptor(dll) + 16, &ok);"),
 ("export names compared without case", "src/image/pe_image.cc", "const int order = name.compare(probe);", "int order = 0;\n    for (std::size_t k = 0; k < name.size() && k < probe.size() && order == 0; ++k) order = (name[k] | 32) - (probe[k] | 32);\n    if (order == 0) order = static_cast<int>(name.size()) - static_cast<int>(probe.size());"),
 ("a name read without its bound", "src/image/pe_image.cc", "if (const std::size_t nul = NulIn(start, start + part.held); nul < start + part.held) {", "if (const std::size_t nul = NulIn(start, size_); nul < size_) {"),
 ("the table of NULs skipping a block", "src/image/pe_image.cc", "      blocks &= blocks - 1;\n", "      blocks &= blocks - 1;\n      blocks &= blocks - 1;\n"),
 ("hints not looked at", "src/image/pe_image.cc", "if (hint >= 0 && static_cast<std::uint32_t>(hint) < export_name_count_ &&", "if (false && hint >= 0 && static_cast<std::uint32_t>(hint) < export_name_count_ &&"),
 ("the importer's hint not passed on", "src/image/dependencies.cc", "exporter.FindExport(function.name, function.hint)", "exporter.FindExport(function.name)"),
 ("a forward counted as present without its target", "src/image/dependencies.cc", "        Target target;\n        if (const std::uint32_t code = Follow(exported.forward, line_, &target); code != 0) return code;\n", "        Target target;\n        (void)target;\n"),
 ("a forward split at its last dot", "src/image/dependencies.cc", "const std::size_t dot = forward.find('.');", "const std::size_t dot = forward.rfind('.');"),
 ("forwards followed one step only", "src/image/dependencies.cc", "      forward = next.forward;\n", "      return 0;\n"),
 ("the descriptors ended only by no name and no thunks", "src/image/pe_image.cc", "if (name_rva == 0 || first_thunk == 0) return true;", "if (name_rva == 0 && first_thunk == 0) return true;"),
 ("an export at the export data's end taken for a forward", "src/image/pe_image.cc", "address - export_directory_ < export_directory_size_", "address - export_directory_ <= export_directory_size_"),
 ("NumberOfRvaAndSizes ignored", "src/image/pe_image.cc", "std::min<std::uint32_t>(Read32(bytes_ + optional + 92),", "std::min<std::uint32_t>(16,"),
 ("ext-ms-win- not an API set", "src/image/dll_search.cc", ' || BeginsWith(name, "ext-ms-win-");', ";"),
 (".dll added to every name", "src/image/dll_search.cc", "if (name.find('.') == std::string_view::npos) named.Append(\".dll\");", "if (name.size() < 4 || !SameIgnoringCase(name.substr(name.size() - 4), \".dll\")) named.Append(\".dll\");"),
 ("a DLL walked for one package skipped in the next", "src/image/image_file.h", "unsigned NewWalk() { return ++walks_; }", "unsigned NewWalk() { return walks_ = 1; }"),
 ("an assembly's untold folder counted as missing", "src/image/dependencies.cc", "return true;  // the folder is not told", "return false;  // the folder is not told"),
 ("the system folder looked at before the package's", "src/image/dll_search.cc", "IsFile(beside)) {", "IsFile(beside) && !IsFile(in_system)) {"),
 ("a walk into the system's DLLs", "src/image/dependencies.cc", "        return found.path.view().empty() ? 0 : CheckSystemFunctions(image, dll, found.path.view(), name);", "        if (ImageFiles::Entry* own = found.path.view().empty() ? nullptr : files_.Open(found.path.view()); own != nullptr && own->file.code() == 0 && own->walked_in != walk_) return Enter(*own, name);\n        return 0;"),
 ("a fixed image's range not looked at", "src/image/dependencies.cc", "    if (region.type == win::MEM_IMAGE && region.state != win::MEM_FREE) {\n", "    if (false) {\n"),
 ("a fixed image looked at only at its base", "src/image/dependencies.cc", "    if (next <= at) break;\n    at = next;\n", "    (void)next;\n    break;\n"),
 ("each sibling walked on every import of it", "src/image/dependencies.cc", "return sibling->walked_in == walk_ ? 0 : Enter(*sibling, name);", "return stack_.Find([sibling](const Step& s) { return s.entry == sibling; }) != nullptr ? 0 : Enter(*sibling, name);"),
 ("setup not given the job", "src/setup/setup_launch.cc", "  if (tree && setup.job == named_job) GiveInheritable(", "  if (false) GiveInheritable("),
 ("existing object's owner not checked", "src/machine/object_owner.cc", "  held.adopt_if(read, descriptor);\n", "  held.adopt_if(read, descriptor);\n  if (read) return true;\n"),
 ("empty job adopted", "src/machine/renewal_lock.cc", "      if (!empty.Pause(run)) return Refused(run, kSetupName, kNoSetupCode);\n      continue;", "      return Step::kHad;"),
 ("check holds an unowned mutex for held", "src/machine/renewal_lock.cc", "      if (wait == win::WAIT_TIMEOUT) return MachineState::kHeld;", "      return MachineState::kHeld;"),
 ("tree waited in one piece", "src/setup/setup_launch.cc", "const std::uint32_t slice = left < kTreeSliceMilliseconds ? left : kTreeSliceMilliseconds;", "const std::uint32_t slice = left;"),
 ("poll past the time left", "src/machine/renewal_lock.cc", "    system.SleepEx(Shorter(limit, kSetupPollMilliseconds), false);", "    system.SleepEx(kSetupPollMilliseconds, false);"),
 ("no breakaway retry", "src/setup/setup_launch.cc", "    if (code != win::ERROR_ACCESS_DENIED) break;\n  }\n  return code;", "    break;\n  }\n  return code;"),
 ("/check's length test without the NUL", "src/check/package_checks.cc", "if (shown.size() + 1 > PathField::kWidth) {", "if (shown.size() > PathField::kWidth) {"),
 ("the token opened without TOKEN_DUPLICATE", "src/check/setup_checks.cc", "win::TOKEN_QUERY | win::TOKEN_DUPLICATE, &opened)", "win::TOKEN_QUERY, &opened)"),
 ("the existing batch opened without FILE_FLAG_OPEN_REPARSE_POINT", "src/check/setup_checks.cc", "win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));\n  if (const std::uint32_t problem = file ? PlainFileProblem", "win::OPEN_EXISTING, 0));\n  if (const std::uint32_t problem = file ? PlainFileProblem"),
 ("a vsvars32.bat folder passes /check", "src/check/setup_checks.cc", "GetFileAttributesA(vsvars.view().data());\n  if (NamesAFile(attributes)) return;", "GetFileAttributesA(vsvars.view().data());\n  if (attributes != win::INVALID_FILE_ATTRIBUTES) return;"),
 ("/timeout: without its overflow guard", "src/run/options.cc", "    value = value * 10 + static_cast<std::uint32_t>(c - u'0');\n    if (value > Options::kMaxTimeoutSeconds) return false;\n", "    value = value * 10 + static_cast<std::uint32_t>(c - u'0');\n"),
 ("/quiet matched as a prefix", "src/run/options.cc", "if (name.size() == 5 && StartsWith(name, \"quiet\")) {", "if (StartsWith(name, \"quiet\")) {"),
 ("the suspended setup not let go of after the launch", "src/setup/setup_launch.cc", "  if (!run.watchdog.LetGoOfSuspended()) {", "  if (false) {"),
 ("ResumeThread unchecked", "src/setup/setup_launch.cc", "    resumed = system.ResumeThread(thread.get()) != win::INFINITE;", "    resumed = (system.ResumeThread(thread.get()), true);"),
 ("the lingering process's name without room for its NUL", "src/setup/setup_launch.cc", "name.size() < sizeof named.name - 1 ? name.size() : sizeof named.name - 1", "name.size() < sizeof named.name ? name.size() : sizeof named.name"),
 ("ERROR_MORE_DATA taken as a failure", "src/setup/setup_launch.cc", "system.GetLastError() != win::ERROR_MORE_DATA) {", "true) {"),
 ("no best fit asked of UTF-8", "src/text/code_page.h", "return ConversionFlags{win::MB_ERR_INVALID_CHARS, 0};", "return ConversionFlags{win::MB_ERR_INVALID_CHARS, win::WC_NO_BEST_FIT_CHARS};"),
 ("OEM form not read back", "src/text/oem_text.cc", "if (back_units != units ||", "if (back_units != units && false &&"),
 ("error boxes left on unattended", "src/run/tool.cc", "  if (options.quiet) {\n    system.SetErrorMode(", "  if (false) {\n    system.SetErrorMode("),
 ("no fault box left out unattended", "src/run/tool.cc", "win::SEM_NOOPENFILEERRORBOX | win::SEM_NOGPFAULTERRORBOX);", "win::SEM_NOOPENFILEERRORBOX);"),
 ("the answer's sequence not checked", "src/worker/worker_messages.cc", "if (answer.magic != kAnswerMagic || answer.sequence != sequence) return false;", "if (answer.magic != kAnswerMagic) return false;\n  (void)sequence;"),
 ("a crash's module named with a folder", "src/worker/worker_messages.cc", "if (c < 0x20 || c == 0x7F || c == '\\\\' || c == '/') return false;", "if (c < 0x20 || c == 0x7F) return false;"),
 ("a second answer in the pipe taken", "src/worker/worker_client.cc", "  if (more != 0) return Read::kUnreadable;\n", ""),
 ("a crashed worker's broken pipe taken for an unreadable answer", "src/worker/worker_client.cc", " && files.GetLastError() != win::ERROR_BROKEN_PIPE) {", ") {"),
 ("the tool's pipe ends left inheritable", "src/worker/worker_client.cc", "  if (!processes.SetHandleInformation(requests_.get(), win::HANDLE_FLAG_INHERIT, 0) ||\n      !processes.SetHandleInformation(answers_.get(), win::HANDLE_FLAG_INHERIT, 0)) {\n    return processes.GetLastError();\n  }\n", ""),
 ("the worker given the tool's console", "src/worker/worker_client.cc", "win::CREATE_SUSPENDED | win::DETACHED_PROCESS;", "win::CREATE_SUSPENDED;"),
 ("the worker left out of its job", "src/worker/worker_client.cc", "  processes.AssignProcessToJobObject(job_.get(), process_.get());\n", ""),
 ("a broken worker not followed by another", "src/worker/worker_client.cc", "  if (broken_) {\n    broken_ = false;\n    started_ = false;\n  }\n", ""),
 ("a new worker's requests counted on from the last", "src/worker/worker_client.cc", "  sequence_ = 0;  // a new worker's requests count from its hello\n", ""),
 ("a failed unregistration counted as unregistered", "src/registration/package_registrar.cc", "if (row >= 0 && registering == (result == 0)) in_progress_.Registered(row);", "if (row >= 0 && registering && result == 0) in_progress_.Registered(row);"),
 ("/repair ends at the first failure", "src/registration/package_registrar.cc", "      if (!each_package) return kFalse;\n", "      return kFalse;\n"),
 ("the detection record written last", "src/run/run_end.cc", "  if (tool.options.quiet && !tool.options.check && machine_held_.load()) {\n    WriteDetectionRecord(system, tool.options, tool.package_in_progress.unregistered(), ending, row, status);\n  }\n  if (tool.options.quiet) ReportTheEvent(system, row, tool.options.check, line.view());\n  if (record && (!closed || ChannelIsFree(Channel::kLog))) LogLine(system, !closed).Add(line.view()).Finish();\n", "  if (record && (!closed || ChannelIsFree(Channel::kLog))) LogLine(system, !closed).Add(line.view()).Finish();\n  if (tool.options.quiet) ReportTheEvent(system, row, tool.options.check, line.view());\n  if (tool.options.quiet && !tool.options.check && machine_held_.load()) {\n    WriteDetectionRecord(system, tool.options, tool.package_in_progress.unregistered(), ending, row, status);\n  }\n"),
 ("RenewedVersion kept by a run that left a package unregistered", "src/run/run_end.cc", "  } else if (unregistered != 0 || options.unregister) {", "  } else if (options.unregister) {"),
 ("final paths by DOS name", "src/system/plain_file.cc", "  std::uint32_t volume = win::VOLUME_NAME_NT;", "  std::uint32_t volume = win::VOLUME_NAME_DOS;"),
 ("names compared with case", "src/system/same_name.cc", "second, b_units, true);", "second, b_units, false);"),
 ("blocked output not named", "src/limit/watchdog.cc", "if (!ChannelIsFree(Channel::kOutput)) {", "if (false) {"),
 ("the last resort armed after the limit's lines", "src/limit/watchdog.cc", "  ArmLastResort(timed_out);\n  // A setup caught between its start and its resume never ran: it goes too.\n  if (const Handle process = suspended_.exchange(nullptr); process != nullptr) {\n    system.TerminateProcess(process, timed_out);\n  }\n  // No other thread writes from here on: the line below is the last.\n  CloseOutputGate(system, kSettleMilliseconds);\n  const std::string_view line = MakeLimitLine(package_ != nullptr ? package_->name() : std::string_view(), seconds_,\n                                              output_->name());\n  // The log first, as the console may not take the line; neither gets it\n  // while a line of another thread is still being written there.\n  if (ChannelIsFree(Channel::kLog)) LogLine(system, false).Add(line).Finish();\n  if (ChannelIsFree(Channel::kOutput)) output_->WriteLastLine(line);\n", "  // A setup caught between its start and its resume never ran: it goes too.\n  if (const Handle process = suspended_.exchange(nullptr); process != nullptr) {\n    system.TerminateProcess(process, timed_out);\n  }\n  // No other thread writes from here on: the line below is the last.\n  CloseOutputGate(system, kSettleMilliseconds);\n  const std::string_view line = MakeLimitLine(package_ != nullptr ? package_->name() : std::string_view(), seconds_,\n                                              output_->name());\n  // The log first, as the console may not take the line; neither gets it\n  // while a line of another thread is still being written there.\n  if (ChannelIsFree(Channel::kLog)) LogLine(system, false).Add(line).Finish();\n  if (ChannelIsFree(Channel::kOutput)) output_->WriteLastLine(line);\n  ArmLastResort(timed_out);\n"),
 ("the outcome's end without the last resort", "src/limit/watchdog.cc", "  ArmLastResort(status);\n", ""),
 ("the last resort's event closed with the start's scope", "src/limit/watchdog.cc", "  ending_.adopt(system.CreateEventA(true, false));\n", "  const KernelHandle scoped(system, system.CreateEventA(true, false));\n  ending_.adopt(scoped.get());\n"),
 ("the gate read only before the write is counted", "src/console/output_gate.cc", "if (writer == Writer::kRun && gate_closed.load()) {", "(void)writer;\n  if (false) {"),
 ("the taken setup's handle closed by the launch", "src/setup/setup_launch.cc", "    taken_by_the_limit.adopt(process.release());\n    StopThisThread(system);\n", "    process.reset();\n    StopThisThread(system);\n"),
 ("the outcome's end with the gate open", "src/limit/watchdog.cc", "  CloseOutputGate(*system_, kSettleMilliseconds);\n  TerminateTheProcess(*system_, status);", "  TerminateTheProcess(*system_, status);"),
 ("the batch's lock not given to the setup's cmd", "src/setup/setup_launch.cc", "  bool resumed = GiveInheritable(system, hold.batch_lock.get(), process.get());", "  bool resumed = true;"),
 ("the batch's lock given not inheritable", "src/setup/setup_launch.cc", "  bool resumed = GiveInheritable(system, hold.batch_lock.get(), process.get());", "  Handle given = nullptr;\n  bool resumed = system.DuplicateHandle(system.GetCurrentProcess(), hold.batch_lock.get(), process.get(), &given, 0, false, win::DUPLICATE_SAME_ACCESS);"),
 ("an earlier batch written again in place", "src/setup/devenv_setup.cc", "  if (const NameHeld* held = RemoveEarlierBatch(run, path_text, path, deleted)) return held;\n", "  (void)&RemoveEarlierBatch;\n"),
 ("the batch made with its folder's security", "src/setup/devenv_setup.cc", "security.attributes(), win::CREATE_NEW, kOpenFlags));", "nullptr, win::CREATE_NEW, kOpenFlags));"),
 ("Vista's counted NUL kept in a final path", "src/system/plain_file.cc", "  if (room[length - 1] == '\\0') --length;\n", ""),
 ("no DOS final path where no device name is given", "src/system/plain_file.cc", "    volume = win::VOLUME_NAME_DOS;\n", ""),
 ("a refused log that its open made left behind", "src/console/run_log.cc", "    if (made_now) {\n", "    (void)made_now;\n    if (false) {\n"),
 ("a log-off left to the default handler", "src/run/interrupt.cc", "    case win::CTRL_LOGOFF_EVENT:\n", "    case 99:\n"),
 ("/check keeps an abandoned mutex it took", "src/machine/renewal_lock.cc", "if (wait == win::WAIT_OBJECT_0 || wait == win::WAIT_ABANDONED) system.ReleaseMutex(mutex.get());", "if (wait == win::WAIT_OBJECT_0) system.ReleaseMutex(mutex.get());"),
 ("the standard bias forgotten", "src/console/local_time.cc", "  if (id == win::TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;\n", ""),
 ("a broken system text joined without its blank", "src/console/log_line.cc", "    if (pending_break_) Hold(' ');\n", ""),
 ("a short log write without a code taken as whole", "src/console/run_log.cc", " &&\n      written == bytes.size()) {", ") {"),
 ("FromAnsi given the whole room", "src/text/ansi_text.cc", "static_cast<std::int32_t>(room - 1));", "static_cast<std::int32_t>(room));"),
 ("a failed account lookup written as the account", "src/run/run_end.cc", '  if (user.view() == "?") return;  // the SID stands\n', ""),
 ("an empty share name taken for a share", "src/install/install_root.cc", "return share_end != std::string_view::npos && share_end > server_end + 1;", "return share_end != std::string_view::npos;"),
 ("the batch's DACL not protected", "src/setup/batch_security.cc", 'kAccess = "D:P(', 'kAccess = "D:('),
 ("the lock's failed give reported with 0", "src/setup/setup_launch.cc", "std::uint32_t code = resumed ? 0 : system.GetLastError();", "std::uint32_t code = 0;"),
 ("the failed resume reported with 0", "src/setup/setup_launch.cc", "    if (!resumed) code = system.GetLastError();\n", ""),
 ("the environment's failed copy read from the last error", "src/setup/setup_environment.cc", "if (own == nullptr) return win::ERROR_NOT_ENOUGH_MEMORY;", "if (own == nullptr) return system.GetLastError();"),
 ("the setup started without its window state", "src/setup/setup_launch.cc", "  startup.dwFlags = win::STARTF_USESHOWWINDOW;\n", ""),
 ("the setup's window state not passed on", "src/system/win32_processes.cc", "  startup.StartupInfo.dwFlags = startup_info->dwFlags;\n", "  startup.StartupInfo.dwFlags = 0;\n", "ProcessesContractTest"),
]
only = sys.argv[1:]
tried, caught = 0, 0
def home(name, old):
    found = [p for p in sorted(pathlib.Path("src").rglob("*")) if p.suffix in (".h", ".cc")
             and not p.name.endswith("_test.cc") and old in p.read_text()]
    assert len(found) == 1, (name, "occurs in", [str(p) for p in found])
    return found[0]
win32_built = False
for name, _, old, new, *win32 in mutations:
    if only and name not in only: continue
    path = home(name, old)
    s = path.read_text()
    open(path, "w").write(s.replace(old, new, 1))
    tried += 1
    try:
        preset = "win32" if win32 else "native"
        win32_built = win32_built or bool(win32)
        b = subprocess.run(["cmake", "--build", "--preset", preset], capture_output=True, text=True)
        if b.returncode != 0:
            print(f"{name}: BUILD FAILED\n{b.stdout[-2000:]}")
            continue
        if win32:
            t = subprocess.run(["ctest", "--preset", "win32", "-R", win32[0]], capture_output=True, text=True,
                               errors="replace", timeout=600)
            failed = [l.split(": ", 1)[1].split()[0] for l in t.stdout.splitlines() if "***Failed" in l]
            caught += t.returncode != 0
            print(f"{name}: {'CAUGHT' if t.returncode != 0 else 'NOT CAUGHT'} ({len(failed)} failing) {failed[:3]}")
            continue
        try:
            t = subprocess.run(["./build/native/unit_tests", "--gtest_brief=1"], capture_output=True, text=True,
                               errors="replace", timeout=120)
        except subprocess.TimeoutExpired:
            print(f"{name}: CAUGHT (the tests did not end within 120 s)")
            caught += 1
            continue
        failed = [l for l in t.stdout.splitlines() if l.startswith("[  FAILED  ]") and "listed below" not in l]
        caught += t.returncode != 0
        print(f"{name}: {'CAUGHT' if t.returncode != 0 else 'NOT CAUGHT'} ({len(failed)} failing) {failed[:3]}")
    finally:
        open(path, "w").write(s)
subprocess.run(["cmake", "--build", "--preset", "native"], capture_output=True)
if win32_built: subprocess.run(["cmake", "--build", "--preset", "win32"], capture_output=True)
print(f"{caught} of {tried} deliberate faults caught")
sys.exit(0 if caught == tried else 1)
