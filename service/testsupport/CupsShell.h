#pragma once
// Shell access to the private print server, shared by the monitoring tests and
// benchmarks: running a command with its output captured, and reading the job
// ID out of lp's answer. No test framework here, so the benchmarks can use it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

namespace montest {

// Runs a shell command with CUPS_SERVER as set; answers its output (standard
// output and error together). Status, when given, gets pclose's result.
inline std::string RunShell(const std::string& Command, int* Status = nullptr) {
    std::string Out;
    FILE* Pipe = popen((Command + " 2>&1").c_str(), "r");
    if (!Pipe) return Out;
    std::array<char, 512> Buf;
    while (fgets(Buf.data(), Buf.size(), Pipe)) Out += Buf.data();
    const int Rc = pclose(Pipe);
    if (Status) *Status = Rc;
    return Out;
}

// The job ID in lp's "request id is <queue>-<id>", nothing when it is missing.
inline std::optional<uint32_t> LpJobID(const std::string& LpOutput) {
    std::smatch M;
    static const std::regex Id("request id is [^ ]+-([0-9]+)");
    if (!std::regex_search(LpOutput, M, Id)) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(M[1]));
}

// A private print server started by scripts/cups-sandbox in Folder and
// stopped when this goes; Server is its socket, Output what the start said.
class TScriptSandbox {
public:
    TScriptSandbox(const std::string& SourceRoot, const std::string& Folder)
        : Script(SourceRoot + "/scripts/cups-sandbox"),
          Folder(Folder),
          Server(Folder + "/run/cups.sock"),
          Output(RunShell(Script + " start " + Folder)) {}
    ~TScriptSandbox() { RunShell(Script + " stop " + Folder); }
    TScriptSandbox(const TScriptSandbox&) = delete;
    TScriptSandbox& operator=(const TScriptSandbox&) = delete;

    const std::string Script, Folder, Server, Output;
};

}  // namespace montest
