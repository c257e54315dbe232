#include "worker/worker_messages.h"

#include <cstring>

namespace zq {
namespace {

// The text's length when a NUL ends it within its field.
bool EndsWithin(const char* text, std::size_t room, std::size_t& length) {
  const void* nul = std::memchr(text, '\0', room);
  if (nul == nullptr) return false;
  length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  return true;
}

}  // namespace

std::string_view StepResult::module_name() const {
  std::size_t length = 0;
  return EndsWithin(module, sizeof module, length) ? std::string_view(module, length) : std::string_view();
}

bool IsRequest(const Request& request, std::uint32_t sequence) {
  std::size_t length = 0;
  return request.magic == kRequestMagic && request.sequence == sequence && request.step >= Step::kHello &&
         request.step <= Step::kUnload && EndsWithin(request.path, sizeof request.path, length);
}

bool IsAnswer(const Answer& answer, std::uint32_t sequence) {
  const StepResult& result = answer.result;
  if (answer.magic != kAnswerMagic || answer.sequence != sequence) return false;
  if (result.kind != StepResult::kDone && result.kind != StepResult::kFailed && result.kind != StepResult::kCrashed) {
    return false;
  }
  std::size_t length = 0;
  if (!EndsWithin(result.module, sizeof result.module, length)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(result.module[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
  }
  return result.kind == StepResult::kCrashed || length == 0;
}

}  // namespace zq
