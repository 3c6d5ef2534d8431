// How CUPS job attributes become status bits, page counts, device modes and
// paper sizes.
#include <gtest/gtest.h>

#include "CupsJobs.h"
#include "MonitoringTestSupport.h"

namespace {

// Each case fixes the job state, its reasons and its document count; the document count changes
// the result in held and pending states. A held job with no document yet reads as spooling, while
// a held job with one document reads as paused.
TEST(CupsJobs, StatusBitsFromJobState) {
    struct TCase {
        const char* Name;
        int State;
        std::vector<std::string> Reasons;
        int Documents;
        uint32_t Bits;
    };
    const TCase Cases[] = {
        {"pending", IPP_JSTATE_PENDING, {"none"}, 1, 0},
        {"documents still arriving", IPP_JSTATE_PENDING, {"job-incoming"}, 0, JOB_STATUS_SPOOLING},
        {"created, documents to come", IPP_JSTATE_HELD, {"job-hold-until-specified"}, 0, JOB_STATUS_SPOOLING},
        {"held", IPP_JSTATE_HELD, {"job-hold-until-specified"}, 1, JOB_STATUS_PAUSED},
        {"processing", IPP_JSTATE_PROCESSING, {"job-printing"}, 1, JOB_STATUS_PRINTING},
        {"stopped", IPP_JSTATE_STOPPED, {}, 1, JOB_STATUS_PAUSED},
        {"canceled", IPP_JSTATE_CANCELED, {"job-canceled-by-user"}, 1, JOB_STATUS_DELETED},
        {"aborted", IPP_JSTATE_ABORTED, {}, 1, JOB_STATUS_ERROR},
        {"completed",
         IPP_JSTATE_COMPLETED,
         {"processing-to-stop-point"},
         1,
         JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE},
    };
    // SCOPED_TRACE puts the case name on any failure, so a broken row of the table can be found.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TCupsJobValues Job;
        Job.State = C.State;
        Job.StateReasons = C.Reasons;
        Job.NumberOfDocuments = C.Documents;
        EXPECT_EQ(Job.StatusBits(), C.Bits);
    }
}

// Pages printed are completed impressions divided by copies. For example, 6 impressions of 2
// copies give 3 pages. Zero copies count as one, so 5 impressions give 5 pages. Negative
// impressions give 0 pages.
TEST(CupsJobs, PagesPrintedAreImpressionsPerCopy) {
    struct TCase {
        int Impressions, Copies;
        uint32_t Pages;
    };
    for (const TCase& C :
         {TCase{6, 2, 3}, TCase{8, 2, 4}, TCase{3, 1, 3}, TCase{5, 0, 5}, TCase{0, 3, 0}, TCase{-1, 1, 0}}) {
        TCupsJobValues Job;
        Job.ImpressionsCompleted = C.Impressions;
        Job.Copies = C.Copies;
        EXPECT_EQ(Job.PagesPrinted(), C.Pages) << C.Impressions << "/" << C.Copies;
    }
}

// The queue lists A4, A3 and Letter in that order and defaults to A4, one-sided and monochrome.
// The job's empty strings fall back to these defaults.
TEST(CupsJobs, DeviceModeFromJobAndQueueDefaults) {
    TCupsQueueInfo Queue;
    Queue.MediaSupported = {"iso_a4_210x297mm", "iso_a3_297x420mm", "na_letter_8.5x11in"};
    Queue.MediaDefault = "iso_a4_210x297mm";
    Queue.SidesDefault = "one-sided";
    Queue.ColorModeDefault = "monochrome";
    struct TCase {
        const char* Name;
        int Copies;
        std::string Sides, Color, Media;
        int16_t Duplex, DmColor, Paper, Width, Length;
    };
    // The expected paper code is the position of the media in MediaSupported, counting from 1: A4
    // is 1, A3 is 2 and Letter is 3. A size the queue does not list gets code 0 and explicit
    // dimensions in tenths of a millimetre, so A5 (148x210mm) gives 1480 by 2100.
    const TCase Cases[] = {
        {"everything asked", 2, "two-sided-long-edge", "color", "iso_a3_297x420mm", DMDUP_VERTICAL,
         DMCOLOR_COLOR, 2, 0, 0},
        {"short edge", 1, "two-sided-short-edge", "monochrome", "na_letter_8.5x11in", DMDUP_HORIZONTAL,
         DMCOLOR_MONOCHROME, 3, 0, 0},
        {"queue defaults", 1, "", "", "", DMDUP_SIMPLEX, DMCOLOR_MONOCHROME, 1, 0, 0},
        {"size the queue does not list", 1, "one-sided", "color", "iso_a5_148x210mm", DMDUP_SIMPLEX,
         DMCOLOR_COLOR, 0, 1480, 2100},
        {"custom size", 1, "", "", "custom_100x150mm_100x150mm", DMDUP_SIMPLEX, DMCOLOR_MONOCHROME, 0, 1000,
         1500},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TCupsJobValues Job;
        Job.Copies = C.Copies;
        Job.Sides = C.Sides;
        Job.ColorMode = C.Color;
        Job.Media = C.Media;
        const TDevMode Dm = DevModeOf(Job, Queue);
        EXPECT_EQ(Dm.Copies, C.Copies);
        EXPECT_EQ(Dm.Duplex, C.Duplex);
        EXPECT_EQ(Dm.Color, C.DmColor);
        // Copies, duplex and colour must always be marked as set, whatever the job asked for.
        EXPECT_EQ(Dm.Fields & (DM_COPIES | DM_DUPLEX | DM_COLOR), DM_COPIES | DM_DUPLEX | DM_COLOR);
        // A nonzero paper code means a listed size. Zero means the width and length fields must
        // carry the size instead.
        if (C.Paper) {
            EXPECT_TRUE(Dm.Fields & DM_PAPERSIZE);
            EXPECT_EQ(Dm.PaperSize, C.Paper);
        } else {
            EXPECT_EQ(Dm.Fields & (DM_PAPERWIDTH | DM_PAPERLENGTH), DM_PAPERWIDTH | DM_PAPERLENGTH);
            EXPECT_EQ(Dm.PaperWidth, C.Width);
            EXPECT_EQ(Dm.PaperLength, C.Length);
        }
    }
}

// Sizes are in tenths of a millimetre. Letter is 8.5 by 11 inches, which is 215.9 by 279.4 mm, so
// it gives 2159 by 2794. An unknown name gives 0 by 0. NamedMedia keeps only fixed named sizes,
// dropping the custom_min and custom_max range bounds and unparseable names.
TEST(CupsJobs, MediaNamesAndSizes) {
    EXPECT_EQ(MediaSize("iso_a3_297x420mm"), (TPaperSize{2970, 4200}));
    EXPECT_EQ(MediaSize("na_letter_8.5x11in"), (TPaperSize{2159, 2794}));
    EXPECT_EQ(MediaSize("no such media"), (TPaperSize{0, 0}));
    EXPECT_EQ(NamedMedia({"iso_a4_210x297mm", "custom_min_10x10mm", "custom_max_300x400mm", "bogus"}),
              std::vector<std::string>{"iso_a4_210x297mm"});
}

// The names users and programs send for a size: PWG names, legacy names and
// PPD PageSize names, in the letter case people type them.
TEST(CupsJobs, MediaNamesCupsAcceptsAreResolved) {
    struct TCase {
        const char* Name;
        const char* Resolved;
        TPaperSize Size;
    };
    // Resolution ignores letter case and drops a suffix after a dot, as in "A4.Borderless". A
    // custom 100x150mm size resolves to the named size of those dimensions, while 123x45mm stays
    // custom. Any name that cannot be resolved, the empty string included, gives "" and 0 by 0.
    const TCase Cases[] = {
        {"iso_a3_297x420mm", "iso_a3_297x420mm", {2970, 4200}},
        {"A3", "iso_a3_297x420mm", {2970, 4200}},
        {"a3", "iso_a3_297x420mm", {2970, 4200}},
        {"iso-a3", "iso_a3_297x420mm", {2970, 4200}},
        {"A4", "iso_a4_210x297mm", {2100, 2970}},
        {"A4.Borderless", "iso_a4_210x297mm", {2100, 2970}},
        {"Letter", "na_letter_8.5x11in", {2159, 2794}},
        {"letter", "na_letter_8.5x11in", {2159, 2794}},
        {"Letter.Fullbleed", "na_letter_8.5x11in", {2159, 2794}},
        {"legal", "na_legal_8.5x14in", {2159, 3556}},
        {"LEGAL", "na_legal_8.5x14in", {2159, 3556}},
        {"Tabloid", "na_ledger_11x17in", {2794, 4318}},
        {"tabloid", "na_ledger_11x17in", {2794, 4318}},
        {"11x17", "na_ledger_11x17in", {2794, 4318}},
        {"EnvDL", "iso_dl_110x220mm", {1100, 2200}},
        {"custom_100x150mm_100x150mm", "om_small-photo_100x150mm", {1000, 1500}},
        {"custom_123x45mm_123x45mm", "custom_123x45mm_123x45mm", {1230, 450}},
        {"unknown", "", {0, 0}},
        {"bogus.size", "", {0, 0}},
        {"", "", {0, 0}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ResolveMediaName(C.Name), C.Resolved);
        EXPECT_EQ(MediaSize(C.Name), C.Size);
    }
    // A legacy or PPD name finds the queue's own entry for that size.
    TCupsQueueInfo Queue;
    // The queue lists Legal third and does not list Letter.
    Queue.MediaSupported = {"iso_a4_210x297mm", "iso_a3_297x420mm", "na_legal_8.5x14in"};
    // "A3" resolves to iso_a3_297x420mm, the second entry, so its code is 2. "legal" gives 3.
    // Letter is not on the queue and gives 0, as does a name that does not resolve.
    EXPECT_EQ(Queue.PaperCode("A3"), 2);
    EXPECT_EQ(Queue.PaperCode("legal"), 3);
    EXPECT_EQ(Queue.PaperCode("Letter"), 0);
    EXPECT_EQ(Queue.PaperCode("unknown"), 0);
}

TEST(CupsJobs, PdfPagesAreCountedFromTheDocument) {
    // Counting real PDF pages is checked only where PdfPagesCountable reports support. The non-PDF
    // and empty inputs must give no count in either case.
    if (PdfPagesCountable()) {
        EXPECT_EQ(CountPdfPages(montest::MakeSamplePdf(3)), 3u);
        EXPECT_EQ(CountPdfPages(montest::MakeSamplePdf(1)), 1u);
    }
    EXPECT_FALSE(CountPdfPages("%!PS-Adobe-3.0\nshowpage\n").has_value());
    EXPECT_FALSE(CountPdfPages("").has_value());
}

}  // namespace
