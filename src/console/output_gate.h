// The gate every line passes on its way to standard output, standard error
// and the log. When the unattended limit runs out, the watchdog closes it:
// from then on no other thread writes anything, so that the watchdog's line
// is the last on every output and no line of the log is torn by two writers.
// A write that had begun before the close is waited for, within a bound: a
// write to an output that nobody reads may never end.
//
// Each write of another thread is counted on its channel before it reads
// the gate, and the watchdog closes the gate before it reads the counts:
// whatever the order of the two threads, either the watchdog sees the write
// and leaves that channel alone, or the write sees the gate closed and never
// begins. Read at the line's pass alone, the gate would let a pass that had
// begun write after the watchdog's line, once the bounded wait had given up
// on it.
#ifndef ZQRENEW_CONSOLE_OUTPUT_GATE_H_
#define ZQRENEW_CONSOLE_OUTPUT_GATE_H_

#include <cstdint>

#include "system/sync.h"

namespace zq {

// The outputs a line goes to: the console output (standard output, or the
// console screen without one), standard error, and the log.
enum class Channel : int { kOutput, kError, kLog };
inline constexpr int kChannelCount = 3;

// One line's pass through the gate, from before its first write to after
// its last. Once the gate is closed, a pass never begins: the thread that
// asks for one stops there, and the process ends without it.
class GatePass {
 public:
  explicit GatePass(Sync& sync);
  ~GatePass();
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
};

// Who writes: a thread of the run, which the closed gate stops, or the
// watchdog, which closed it and writes the run's last lines.
enum class Writer : int { kRun, kWatchdog };

// A write in progress on one channel, within a pass, from before the
// handle it goes to is looked at to after it came back. A write of the run
// that finds the gate closed never begins: the thread stops there. The
// watchdog's writes are counted, and never stopped.
class ChannelWrite {
 public:
  ChannelWrite(Sync& sync, Channel channel, Writer writer = Writer::kRun);
  ~ChannelWrite();
  ChannelWrite(const ChannelWrite&) = delete;
  ChannelWrite& operator=(const ChannelWrite&) = delete;

 private:
  Channel channel_;
};

// For the watchdog: closes the gate, waits up to `milliseconds` for the
// passes under way to end, and tells whether `channel` is free to write on:
// one that is not holds a write that has not come back, an output that did
// not take its line. Once the gate is closed a free channel stays free:
// only the watchdog writes there.
void CloseOutputGate(Sync& sync, std::uint32_t milliseconds);
bool ChannelIsFree(Channel channel);

// Opens the gate again, for a new run of the tool in the same process (the
// unit tests).
void ResetOutputGate();

// Stops the calling thread for good: the process is being ended.
[[noreturn]] void StopThisThread(Sync& sync);

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_OUTPUT_GATE_H_
