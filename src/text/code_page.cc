#include "text/code_page.h"

namespace zq {

ConversionFlags FlagsFor(Environment& system, std::uint32_t which) {
  return FlagsForCodePage(which == win::CP_OEMCP ? system.GetOEMCP() : system.GetACP());
}

}  // namespace zq
