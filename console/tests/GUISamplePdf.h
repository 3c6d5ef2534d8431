#pragma once
// A PDF of empty A4 pages for jobs that must really print on the private
// print server (its filters cannot turn plain text into pages there).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace guitest {

inline std::string MakeSamplePdf(int APages) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < APages; ++i) kids += (i ? " " : "") + std::to_string(3 + i) + " 0 R";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(APages) + " >>");
    for (int i = 0; i < APages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The print server's filters run as another user: the private temporary
// folder that holds the sandbox must let them through.
template <class TSandbox>
void OpenSandboxFolder(const TSandbox& ASandbox) {
    const std::string parent = ASandbox.Dir.substr(0, ASandbox.Dir.rfind('/'));
    std::filesystem::permissions(
        parent, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
}

// Writes the PDF into the folder; its path.
inline std::string WriteSamplePdf(const std::string& AFolder, int APages) {
    const std::string path = AFolder + "/sample-" + std::to_string(APages) + ".pdf";
    std::ofstream(path, std::ios::binary) << MakeSamplePdf(APages);
    return path;
}

}  // namespace guitest
