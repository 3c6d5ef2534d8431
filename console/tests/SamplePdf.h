#pragma once
// Sample PDFs for jobs that must really print on the private print server,
// and the sandbox folder opened to its filters.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/CommonSamplePdf.h"

namespace guitest {

using commontest::MakeSamplePdf;

// The print server's filters run as another user: the private temporary
// folder that holds the sandbox must let them through.
template <class TSandbox>
void OpenSandboxFolder(const TSandbox& ASandbox) {
    const std::string Parent = ASandbox.Dir.substr(0, ASandbox.Dir.rfind('/'));
    std::filesystem::permissions(
        Parent, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
}

// Writes the PDF into the folder; its path.
inline std::string WriteSamplePdf(const std::string& AFolder, int APages) {
    const std::string Path = AFolder + "/sample-" + std::to_string(APages) + ".pdf";
    std::ofstream(Path, std::ios::binary) << MakeSamplePdf(APages);
    return Path;
}

}  // namespace guitest
