#pragma once
// What a job will print, counted from its document before it prints: the
// document's pages (PDF, PostScript, plain text) and, with the job's
// copies, sides and pages per sheet, the printed sides and sheets a quota
// is charged with.
#include <cstdint>
#include <optional>
#include <string>

#include "DocumentCounterText.h"

// Pages of the document by its MIME type (parameters such as ";charset="
// allowed): application/pdf through qpdf, application/postscript through
// Ghostscript (time-limited), text/plain by the text filter's layout. An
// application/octet-stream or untyped document is counted when it begins as
// PDF ("%PDF") or PostScript ("%!"). nullopt: the document cannot be read or
// its type is not one of these.
std::optional<uint32_t> CountDocumentPages(const std::string& Data, const std::string& MimeType,
                                           const TTextLayout& Text = {});

struct TPrintLayout {
    int32_t Copies = 1;
    bool Duplex = false;
    int32_t NumberUp = 1;
};

// The layout of a job from the backend's copies (its fourth argument) and
// option string (its fifth): "sides" (two-sided-long-edge or
// two-sided-short-edge: duplex) or a PPD "Duplex", "number-up" (1, 2, 4, 6,
// 9 or 16), and "copies" when the copies given are 1. Words that do not
// read are ignored. The string is read as CUPS's filters read it
// (cupsParseOptions), so a job is counted with the layout they print. A
// later word wins: a queue default goes in front ("sides=" + the queue's
// sides-default + " " + the job's options).
TPrintLayout LayoutFromOptions(int32_t Copies, const std::string& CupsOptions);

struct TJobAmount {
    int64_t Pages = 0;   // printed sides (after number-up) x copies
    int64_t Sheets = 0;  // sheets of paper: two sides each when duplex
};

// Pages = ceil(DocumentPages / NumberUp) x Copies; Sheets the same, or
// ceil(sides per copy / 2) x Copies when duplex. A copies or number-up
// below 1 counts as 1; the products cannot overflow.
TJobAmount AmountFor(uint32_t DocumentPages, const TPrintLayout& Layout);
