// The local date and time in ISO 8601 with the offset from UTC that holds
// now, "2026-12-19T06:23:14+01:00", for the log's header, its closing line
// and the detection record. Without a known offset (TIME_ZONE_ID_INVALID),
// the time alone.
#ifndef ZQRENEW_CONSOLE_LOCAL_TIME_H_
#define ZQRENEW_CONSOLE_LOCAL_TIME_H_

#include <string_view>

#include "common/text_field.h"
#include "system/sync.h"

namespace zq {

using IsoTime = JoinedText<32>;

IsoTime LocalIsoTime(Sync& clock);

// The same text for a given local time and the offset east of UTC in
// minutes (none: `known` false).
IsoTime FormatIsoTime(const SystemTime& time, bool known, std::int32_t offset_minutes);

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_LOCAL_TIME_H_
