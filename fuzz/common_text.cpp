// Texts from outside reach the shared text code: date-time texts from the
// database and documents, user-supplied names and titles that go into CSV and
// HTML reports in the shared code page.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "CommonCodePage.h"
#include "CommonDateTime.h"
#include "CommonException.h"
#include "CommonReportWriters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    try {
        TDateTime Value = ISOTextToDateTime(Text);
        if (DateTimeToISOText(Value).size() != 19) __builtin_trap();
    } catch (const EConvertError&) {
    }
    if (Size >= sizeof(double)) {
        double Value;
        std::memcpy(&Value, Data, sizeof Value);
        try {
            DecodeDateTime(Value);
            DayOfWeek(Value);
        } catch (const EConvertError&) {
        }
    }
    const std::string Bytes = Utf8ToCodePage(Text);
    if (Bytes.size() > Size) __builtin_trap();  // never longer than the UTF-8 input
    const std::string Back = CodePageToUtf8(Bytes);
    if (Utf8ToCodePage(Back) != Bytes) __builtin_trap();

    std::ostringstream Html, Csv;
    {
        THTMLReportWriter Writer(Html);
        Writer.WriteHeader();
        Writer.NewGroup(Text);
        Writer.AddHeadings({Text, Text});
        Writer.NewRow();
        Writer.AddString(Text);
    }
    {
        TCSVReportWriter Writer(Csv);
        Writer.NewGroup(Text);
        Writer.AddString(Text);
        Writer.EndRow();
    }
    return 0;
}
