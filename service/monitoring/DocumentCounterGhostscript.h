#pragma once
// Pages of a PostScript document, counted by running Ghostscript on it in a
// child process: the "gs" program with -dSAFER on the null page device,
// which interprets every page and draws nothing. A child, not the gsapi
// library in this process: libgs supports one instance per process (its
// iapi.h says so), a document that loops for ever cannot be stopped inside
// the process, and a crash in the interpreter would end the service. The
// child gets a time limit and is killed (with its process group) when it
// runs over.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Long enough for a report of thousands of pages, short enough for the job
// that waits for its verdict.
inline constexpr std::chrono::milliseconds GhostscriptTimeLimit{20000};

// The pages the document prints; nullopt when Ghostscript cannot be started,
// stops on an error in the document, or runs over the time limit.
std::optional<uint32_t> CountPostScriptPages(const std::string& Data,
                                             std::chrono::milliseconds TimeLimit = GhostscriptTimeLimit,
                                             const std::string& Program = "gs");
