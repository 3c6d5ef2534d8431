// Counting a job's document before it prints, per document: a 100-page PDF,
// a 100-page PostScript document and 100 pages of plain text, counted as
// the gate counts them (DocumentCounter) next to a reference from the same
// run that counts by interpreting or rendering the whole document:
//   PDF, PostScript  Ghostscript's bounding-box device, which draws every
//                    page and reports one %%BoundingBox a page (gs -dSAFER
//                    -sDEVICE=bbox, pages read from its report)
//   text             CUPS's text filter (texttopdf) making the PDF, whose
//                    pages are then counted
// Both sides' pages are compared; a difference fails the run. Times are
// wall-clock medians (fastest-slowest) and the processor time of this
// process and its children (the interpreter, the filter) per document.
//
// Usage: bench_document_counting [repeats]   (default 10)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CupsJobs.h"
#include "DocumentCounter.h"
#include "TempFolder.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int Pages = 100;

// A PDF whose pages each hold a line of text and a stroke, with its
// cross-reference table.
std::string MakePdf(int Count) {
    std::vector<std::string> Objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string Kids;
    for (int I = 0; I < Count; ++I) {
        const int PageObject = 4 + 2 * I;
        Kids += (I ? " " : "") + std::to_string(PageObject) + " 0 R";
        Objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
            ">> >> /Contents " +
            std::to_string(PageObject + 1) + " 0 R >>");
        const std::string Stream =
            "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(I + 1) + ") Tj ET 72 72 m 500 600 l S";
        Objects.push_back("<< /Length " + std::to_string(Stream.size()) + " >>\nstream\n" + Stream +
                          "\nendstream");
    }
    Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>";
    std::string Out = "%PDF-1.4\n";
    std::vector<size_t> Offsets;
    for (size_t I = 0; I < Objects.size(); ++I) {
        Offsets.push_back(Out.size());
        Out += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
    }
    const size_t Xref = Out.size();
    Out += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t Offset : Offsets) {
        char Line[32];
        std::snprintf(Line, sizeof Line, "%010zu 00000 n \n", Offset);
        Out += Line;
    }
    return Out + "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(Xref) + "\n%%EOF\n";
}

std::string MakePostScript(int Count) {
    std::string Out = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(Count) + "\n%%EndComments\n" +
                      "/Helvetica findfont 24 scalefont setfont\n";
    for (int I = 1; I <= Count; ++I) {
        const std::string Number = std::to_string(I);
        Out += "%%Page: " + Number + " " + Number + "\n72 720 moveto (Page " + Number +
               ") show 72 72 moveto 500 600 lineto stroke\nshowpage\n";
    }
    return Out + "%%EOF\n";
}

// 60 lines of 72 characters a page: US Letter as texttopdf prints it.
std::string MakeText(int Count) {
    std::string Out;
    for (int I = 0; I < Count * 60; ++I) Out += "Line " + std::to_string(I + 1) + std::string(66, '.') + "\n";
    return Out;
}

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Pages of a document by Ghostscript's bounding-box device.
std::optional<uint32_t> BoundingBoxPages(const std::string& Path) {
    const std::string Command = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + Path + "' 2>&1";
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return std::nullopt;
    uint32_t Count = 0;
    char Line[512];
    while (std::fgets(Line, sizeof Line, Pipe))
        if (std::string(Line).rfind("%%BoundingBox:", 0) == 0) ++Count;
    return pclose(Pipe) == 0 ? std::optional<uint32_t>(Count) : std::nullopt;
}

// Pages of the PDF texttopdf makes of the text.
std::optional<uint32_t> TextFilterPages(const std::string& Path, const std::string& Output) {
    const std::string Command = "CHARSET=utf-8 /usr/lib/cups/filter/texttopdf 1 user title 1 '' '" + Path +
                                "' >'" + Output + "' 2>/dev/null";
    if (std::system(Command.c_str()) != 0) return std::nullopt;
    return CountPdfPages(ReadFile(Output));
}

double CpuMs() {
    rusage Self{}, Children{};
    getrusage(RUSAGE_SELF, &Self);
    getrusage(RUSAGE_CHILDREN, &Children);
    const auto Ms = [](const timeval& T) { return static_cast<double>(T.tv_sec) * 1e3 + T.tv_usec / 1e3; };
    return Ms(Self.ru_utime) + Ms(Self.ru_stime) + Ms(Children.ru_utime) + Ms(Children.ru_stime);
}

struct TTiming {
    double Median = 0, Fastest = 0, Slowest = 0, Cpu = 0;
    std::optional<uint32_t> Pages;
};

TTiming Time(int Repeats, const std::function<std::optional<uint32_t>()>& Count) {
    TTiming Result;
    std::vector<double> Times;
    const double CpuStart = CpuMs();
    for (int I = 0; I < Repeats; ++I) {
        const auto Start = TClock::now();
        Result.Pages = Count();
        Times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Start).count());
    }
    Result.Cpu = (CpuMs() - CpuStart) / Repeats;
    std::sort(Times.begin(), Times.end());
    Result.Median = Times[Times.size() / 2];
    Result.Fastest = Times.front();
    Result.Slowest = Times.back();
    return Result;
}

std::string PagesText(const std::optional<uint32_t>& Pages) {
    return Pages ? std::to_string(*Pages) : std::string("none");
}

}  // namespace

int main(int argc, char** argv) {
    const int Repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    TTempFolder Folder;
    struct TDocument {
        const char* Name;
        std::string Data, Type, Path;
        const char* Reference;
    };
    std::vector<TDocument> Documents = {
        {"PDF", MakePdf(Pages), "application/pdf", Folder / "document.pdf", "gs bbox device"},
        {"PostScript", MakePostScript(Pages), "application/postscript", Folder / "document.ps",
         "gs bbox device"},
        {"text", MakeText(Pages), "text/plain", Folder / "document.txt", "texttopdf + qpdf"},
    };
    std::printf("%d-page documents, %d runs each; wall ms median (fastest-slowest), cpu ms incl. children\n",
                Pages, Repeats);
    std::printf("%-11s %8s | %-17s %28s | %-17s %28s | %7s\n", "document", "bytes", "reference",
                "wall (range) cpu", "ours", "wall (range) cpu", "speedup");
    bool Differ = false;
    for (const TDocument& Document : Documents) {
        std::ofstream(Document.Path, std::ios::binary) << Document.Data;
        const bool Text = Document.Type == "text/plain";
        const TTiming Reference = Time(Repeats, [&] {
            return Text ? TextFilterPages(Document.Path, Folder / "text.pdf")
                        : BoundingBoxPages(Document.Path);
        });
        const TTiming Ours = Time(Repeats, [&] { return CountDocumentPages(Document.Data, Document.Type); });
        const bool Same = Reference.Pages && Reference.Pages == Ours.Pages;
        Differ = Differ || !Same;
        const std::string OurName = Text                                 ? "text layout"
                                    : Document.Type == "application/pdf" ? "qpdf"
                                                                         : "gs nullpage";
        std::printf(
            "%-11s %8zu | %-17s %8.1f (%6.1f-%6.1f) %6.1f | %-17s %8.2f (%6.2f-%6.2f) %6.2f | %6.1fx  %s\n",
            Document.Name, Document.Data.size(), Document.Reference, Reference.Median, Reference.Fastest,
            Reference.Slowest, Reference.Cpu, OurName.c_str(), Ours.Median, Ours.Fastest, Ours.Slowest,
            Ours.Cpu, Reference.Median / std::max(Ours.Median, 1e-3),
            Same ? ("pages " + PagesText(Ours.Pages)).c_str()
                 : ("DIFFER: " + PagesText(Reference.Pages) + " vs " + PagesText(Ours.Pages)).c_str());
    }
    return Differ ? 1 : 0;
}
