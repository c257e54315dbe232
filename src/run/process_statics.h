// What the process keeps outside the run's objects (the Tool and what it
// owns, run/tool_state.h), and which of its threads touches each.
//
// Each stays in the file of its concept, which alone touches it: a folder
// includes only the folders below it, so no one header could hold them
// all. This list is where a reader finds them; `tools/check_statics.py`
// (CTest `statics`) reads the objects the build compiled and fails when a
// variable kept for the whole process is missing here, or listed here and
// gone.
//
// They are static for one of four reasons:
//   - off the stack: a buffer of up to 128 KiB (a whole path, or a whole
//     environment value in any code page's bytes) that a stage deep in the
//     run would otherwise take from its thread's stack; kept out of any
//     function where a static object would need a guard, and the threads'
//     runtime with it;
//   - read at an end: an end may come on another thread at any point of
//     the run, and reaches what it releases without an object to ask;
//   - the system's callback: a console handler or a vectored exception
//     handler is called with no parameter of the tool's;
//   - kept to the process's end: what must outlive the call that made it
//     (the batch's path that its plan points into, a thread's start, the
//     setup's process at the limit, user32 once loaded).
//
// The threads:
//   working      runs wmain and the stages in order;
//   handler      the thread Windows starts in the process for a console
//                event (Ctrl+C, Ctrl+Break, the window's close, a log-off, a
//                shutdown): writes its line and ends the process, or,
//                for a log-off, only answers;
//   watchdog     the limit of /quiet and /check (limit/watchdog.h): closes
//                the output gate, writes the limit's line, ends the process;
//   last resort  ends the process should a write of the watchdog's end
//                never return;
//   any end      whichever of them ends the process (console/process_end.h).
// What the working thread writes before it starts a thread, or registers
// the handler, the other thread reads after: CreateThread and
// SetConsoleCtrlHandler order the two. Anything else that two threads
// touch is an atomic, or read only after an atomic that orders it.
//
// Every row is a file of src/, then its names (a function's own static as
// Function::name), then, indented, who touches them and why.
//
//   system/file_in_writing.cc  slot
//     working: the file being written, set and cleared around its writing;
//     any end: closes it untouched (the first to take it closes it).
//   system/plain_file.cc  file_final, folder_final, folder_name
//     working: final and folder paths, off the stack.
//   system/same_name.cc  first, second
//     working: two names in UTF-16, off the stack.
//   system/win32_system.cc  control_handler
//     working: set before the handler is registered; handler: calls it.
//   system/win32_system.cc  user32
//     working: loaded on the first upper-casing, on Windows XP alone.
//   system/win32_processes.cc  thread_slots, threads_started
//     working: fills a slot before its thread starts; watchdog, last resort:
//     each reads its own slot once, as it starts.
//   system/win32_package_code.cc  crash_report, AtTheLastHandler::crash
//     worker: set before the first package loads; the filter reads it on
//     whichever thread crashed, and fills the crash off that thread's stack.
//   worker/worker_service.cc  serving, WorkerService::ReportCrash::answer, WorkerService::ReportCrash::path
//     worker: the service set before the first package loads; the filter's
//     report reads it on the crashed thread, and makes its answer off that
//     thread's stack.
//   worker/worker_client.cc  command
//     working: the worker's image path and command line, off the stack.
//   text/ansi_text.cc  ToAnsi::back
//     working: the text read back, off the stack.
//   console/fatal_report.cc  system_text
//     working: the system's text of a fatal report, off the stack.
//   console/key_wait.cc  changed_mode, mode_changed
//     working: the console's input mode that a key wait changed; any end:
//     puts it back (the first to take it).
//   console/output_gate.cc  gate_closed, passes, writes
//     every thread that writes a line counts its pass and its write; the
//     watchdog closes the gate and reads the counts.
//   console/process_end.cc  run_end_hook
//     working: set as a run begins; any end: reads it.
//   console/run_log.cc  log_handle
//     working: opens and closes the log; every thread that writes a line
//     reads it.
//   console/run_log.cc  log_path
//     working: the log's name, set as it opens, before its first write;
//     watchdog: names the log in its line, and only while a write to the
//     log is under way (counted at the gate, which orders the two).
//   console/run_log.cc  RunLog::Open::full
//     working: the log's whole path for its check, off the stack.
//   image/dependencies.cc  ActiveContext::Provides::ansi
//     working: a DLL's path in the ANSI code page, off the stack.
//   limit/watchdog.cc  limit_line, limit_line_ended
//     watchdog: its line, off its stack.
//   setup/devenv_setup.cc  TempFolder, batch_path, ReadTempFolder::value, ReadTempFolder::ansi, PlanBatchFile::full
//     working: TEMP and the batch's path, off the stack; the batch's plan
//     points into them after PlanBatchFile returns.
//   setup/setup_launch.cc  LaunchSetup::taken_by_the_limit
//     working: at the limit's end, keeps the setup's process open for the
//     watchdog's TerminateProcess while the working thread stops.
//   check/setup_checks.cc  MayCreateIn::descriptor
//     working: a folder's security descriptor, off the stack.
//   run/interrupt.cc  handler_system, handler_control_c_status
//     working: set before the handler is registered; handler: reads them.
//   run/interrupt.cc  shutting_down
//     working: cleared before the handler is registered; handler: set at a
//     shutdown, then read by the end it makes on its own thread.
//   run/run_end.cc  begun
//     working: the run that has begun, set at its begin and cleared as its
//     RunEnd goes; any end: finishes that run. The one pointer to the run
//     the process keeps.
//   run/tool.cc  OpenTheLog::name
//     working: the log's name in the ANSI code page, off the stack.
//   run/usage.cc  WriteBadArgument::shown
//     working: the argument refused, in the ANSI code page, off the stack.
#ifndef ZQRENEW_RUN_PROCESS_STATICS_H_
#define ZQRENEW_RUN_PROCESS_STATICS_H_
#endif  // ZQRENEW_RUN_PROCESS_STATICS_H_
