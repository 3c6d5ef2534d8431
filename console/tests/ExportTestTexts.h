#pragma once
// Expected export texts of ExportTest (kept apart: moc does not read raw
// string literals).
#include <string>

namespace guitest {

// The CSV of the fixture History with Computer, Copies, Type and Size hidden:
// the dates themselves (the list shows "Today 14:05"), no separator after
// the last cell.
inline const char* const ExpectedHistoryCsv =
    R"("User Name";"Document";"Pages";"Total";"Cost";"Date";"Printer"
"O""Neil";"'=SUM(A1);x";"3";"6";"$1,50";"15.03.2026 14:05";"Office"
"bob";"<b> & </b>";"1";"1";"$0,12";"01.03.2026 08:00";"Unavailable"
"Total";"";"4";"7";"$1,62";"";""
)";
// The CSV lines of the fixture usage rows after the header's first caption.
inline const char* const ExpectedUsageCsvAfterCaption = R"(";"Jobs";"Colour";"Duplex";"Pages";"Cost"
"alice";"2";"1";"0";"7";"$1,50"
"Bob; ""B""";"1";"0";"1";"4";"$0,05"
"Total";"3";"1";"1";"11";"$1,55"
)";
// The HTML export before the heading row and after the last row.
inline const char* const ExpectedHtmlHead = R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN"
"http://www.w3.org/TR/html4/strict.dtd">
<html>
 <head>
  <meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
  <title>
   Quorvel
  </title>
  <style type="text/css">
   th { background-color: gold }
td { background-color: lightyellow }
.sum {font-weight: bold }
  </style>
 </head>
 <body>
  <table border="0" cellpadding="4" cellspacing="2">
)";
inline const char* const ExpectedHtmlTail = R"(  </table>
 </body>
</html>
)";

}  // namespace guitest
