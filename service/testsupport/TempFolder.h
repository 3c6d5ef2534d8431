#pragma once
// Small helpers shared by the service tests: a temporary folder removed with
// everything in it at the end.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TTempFolder {
public:
    TTempFolder() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
        if (!::mkdtemp(Pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        FPath = Pattern;
    }
    ~TTempFolder() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The full name of an entry in the folder.
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }
    std::string operator/(const std::string& Name) const { return File(Name); }

private:
    std::filesystem::path FPath;
};
