#include "console/local_time.h"

namespace zq {
namespace {

void AppendPadded(IsoTime& out, unsigned value, std::size_t width) {
  const Decimal digits(value);
  for (std::size_t n = digits.view().size(); n < width; ++n) out.Append("0");
  out.Append(digits.view());
}

}  // namespace

IsoTime FormatIsoTime(const SystemTime& time, bool known, std::int32_t offset_minutes) {
  IsoTime text;
  const struct {
    const char* separator;
    unsigned value;
    std::size_t width;
  } fields[] = {{"", time.wYear, 4},  {"-", time.wMonth, 2},  {"-", time.wDay, 2},
                {"T", time.wHour, 2}, {":", time.wMinute, 2}, {":", time.wSecond, 2}};
  for (const auto& field : fields) {
    text.Append(field.separator);
    AppendPadded(text, field.value, field.width);
  }
  if (!known) return text;
  text.Append(offset_minutes < 0 ? "-" : "+");
  const unsigned magnitude = static_cast<unsigned>(offset_minutes < 0 ? -offset_minutes : offset_minutes);
  AppendPadded(text, magnitude / 60, 2);
  text.Append(":");
  AppendPadded(text, magnitude % 60, 2);
  return text;
}

IsoTime LocalIsoTime(Sync& clock) {
  SystemTime now;
  clock.GetLocalTime(&now);
  TimeZoneInformation zone;
  // UTC = local time + bias: the offset east of UTC is the bias negated,
  // with the bias of the part of the year that holds now.
  const std::uint32_t id = clock.GetTimeZoneInformation(&zone);
  std::int32_t bias = zone.Bias;
  if (id == win::TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  if (id == win::TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  return FormatIsoTime(now, id != win::TIME_ZONE_ID_INVALID, -bias);
}

}  // namespace zq
