/*
 * A temporary folder owned by one object: created under the system temporary directory on
 * construction, and removed with its contents on destruction.
 */
#pragma once
// Small helpers of the command tests: a temporary folder removed at the end.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TTempFolder {
public:
    TTempFolder() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "quorvel-commands-XXXXXX").string();
        // mkdtemp fills in the X characters inside Pattern's own buffer, so Pattern then names the
        // created folder.
        if (!mkdtemp(Pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        FPath = Pattern;
    }
    ~TTempFolder() {
        std::error_code Ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};
