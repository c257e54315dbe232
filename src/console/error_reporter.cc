#include "console/error_reporter.h"

#include "console/console_line.h"

namespace zq {

void ErrorReporter::ReportError(std::string_view phrase, std::optional<std::int32_t> status) {
  // The system's texts, and the last error, from the environment's part.
  Environment& environment = output_.system().get<Environment>();
  // Read first: any other system call could change it.
  const std::uint32_t code = status ? static_cast<std::uint32_t>(*status) : environment.GetLastError();

  // A text with insertion markers ("%1 is not a valid Win32 application.")
  // comes out as it stands: no insert arguments are passed.
  const std::uint32_t text_length =
      environment.FormatMessageA(win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                 0, SystemTextBuffer, kSystemTextSize);
  ConsoleLine line(output_);
  if (text_length != 0) {
    const std::uint32_t shown = text_length < kSystemTextSize ? text_length : kSystemTextSize;
    line.AddText("Error while ").AddText(phrase).AddText(": ").AddText(std::string_view(SystemTextBuffer, shown));
  } else {
    line.AddText("Format message failed for status ")
        .AddInteger(static_cast<std::int32_t>(code))
        .AddText(" while ")
        .AddText(phrase)
        .AddText(": eror status = ");  // the system's own text, "eror" as it has always been spelt
    // Read only now, after the lines above have been written.
    line.AddInteger(static_cast<std::int32_t>(environment.GetLastError()));
  }
  line.FinishLine();
}

}  // namespace zq
