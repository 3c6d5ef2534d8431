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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        TDateTime value = ISOTextToDateTime(text);
        if (DateTimeToISOText(value).size() != 19) __builtin_trap();
    } catch (const EConvertError&) {
    }
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        try {
            DecodeDateTime(value);
            DayOfWeek(value);
        } catch (const EConvertError&) {
        }
    }
    const std::string bytes = Utf8ToCodePage(text);
    if (bytes.size() > size) __builtin_trap();  // never longer than the UTF-8 input
    const std::string back = CodePageToUtf8(bytes);
    if (Utf8ToCodePage(back) != bytes) __builtin_trap();

    std::ostringstream html, csv;
    {
        THTMLReportWriter writer(html);
        writer.WriteHeader();
        writer.NewGroup(text);
        writer.AddHeadings({text, text});
        writer.NewRow();
        writer.AddString(text);
    }
    {
        TCSVReportWriter writer(csv);
        writer.NewGroup(text);
        writer.AddString(text);
        writer.EndRow();
    }
    return 0;
}
