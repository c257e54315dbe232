// What the tool and its worker say over the worker's pipes: a request of a
// fixed size for each package step, and an answer of a fixed size for each
// request. The worker runs the packages' code, which may write to its pipe
// too: the tool reads every answer as outside input, field by field.
#ifndef ZQRENEW_WORKER_WORKER_MESSAGES_H_
#define ZQRENEW_WORKER_WORKER_MESSAGES_H_

#include <cstddef>
#include <cstdint>

#include "common/text_field.h"
#include "worker/package_steps.h"

namespace zq {

enum class Step : std::uint32_t {
  kHello = 1,  // the first request: the tool's pipe is the one the worker was given
  kLoad,
  kFindEntryPoints,
  kCallRegister,
  kCallUnregister,
  kUnload,
};

inline constexpr std::uint32_t kRequestMagic = 0x5251515Au;  // "ZQQR"
inline constexpr std::uint32_t kAnswerMagic = 0x4151515Au;   // "ZQQA"

struct Request {
  std::uint32_t magic = kRequestMagic;
  std::uint32_t sequence = 0;
  Step step = Step::kHello;
  char path[PathField::kWidth] = {};  // for kLoad, with its NUL
};

struct Answer {
  std::uint32_t magic = kAnswerMagic;
  std::uint32_t sequence = 0;
  StepResult result;
};

static_assert(sizeof(Request) == 12 + PathField::kWidth, "a request has no padding");
static_assert(sizeof(Answer) == 28 + kCrashModuleRoom, "an answer has no padding");

// Whether the bytes read are a request the worker takes: the next in
// sequence, a step it knows, a path that ends within its field.
bool IsRequest(const Request& request, std::uint32_t sequence);

// Whether the bytes read are the answer to request `sequence`, with each
// field as the worker writes it: a kind the worker sends (done, failed,
// crashed), and a crash's module a file name of printable characters that
// ends within its field.
bool IsAnswer(const Answer& answer, std::uint32_t sequence);

}  // namespace zq

#endif  // ZQRENEW_WORKER_WORKER_MESSAGES_H_
