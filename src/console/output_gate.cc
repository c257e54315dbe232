#include "console/output_gate.h"

#include <atomic>

namespace zq {
namespace {

// How often the watchdog looks whether the passes under way have ended.
constexpr std::uint32_t kPollMilliseconds = 10;

std::atomic<bool> gate_closed{false};
std::atomic<int> passes{0};
std::atomic<int> writes[kChannelCount] = {{0}, {0}, {0}};

}  // namespace

void StopThisThread(Sync& sync) {
  for (;;) sync.SleepEx(win::INFINITE, false);
}

// The count goes up before the gate is looked at, and the watchdog closes
// the gate before it looks at the count: a pass either sees the gate closed
// or is counted.
GatePass::GatePass(Sync& sync) {
  passes.fetch_add(1);
  if (gate_closed.load()) {
    passes.fetch_sub(1);
    StopThisThread(sync);
  }
}

GatePass::~GatePass() { passes.fetch_sub(1); }

// Counted first, then the gate read, as a pass is: the watchdog closes the
// gate before it reads the count.
ChannelWrite::ChannelWrite(Sync& sync, Channel channel, Writer writer) : channel_(channel) {
  writes[static_cast<int>(channel_)].fetch_add(1);
  if (writer == Writer::kRun && gate_closed.load()) {
    writes[static_cast<int>(channel_)].fetch_sub(1);
    StopThisThread(sync);
  }
}

ChannelWrite::~ChannelWrite() { writes[static_cast<int>(channel_)].fetch_sub(1); }

void CloseOutputGate(Sync& sync, std::uint32_t milliseconds) {
  gate_closed.store(true);
  for (std::uint32_t waited = 0; passes.load() != 0 && waited < milliseconds; waited += kPollMilliseconds) {
    sync.SleepEx(kPollMilliseconds, false);
  }
}

bool ChannelIsFree(Channel channel) { return writes[static_cast<int>(channel)].load() == 0; }

void ResetOutputGate() {
  gate_closed.store(false);
  passes.store(0);
  for (auto& count : writes) count.store(0);
}

}  // namespace zq
