#pragma once
// Processor time for the benchmarks: of the calling thread, of this process,
// and of another process (the service or cupsd) read from /proc.
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

inline double ThreadCpuMs() {
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return T.tv_sec * 1e3 + T.tv_nsec / 1e6;
}

inline double ProcessCpuSeconds() {
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

// User and system time of another process, from /proc/<pid>/stat; 0 when it
// cannot be read.
inline double OtherCpuSeconds(int Pid) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    std::getline(In, Line);
    const size_t Close = Line.rfind(')');
    if (Close == std::string::npos) return 0;
    std::istringstream Rest(Line.substr(Close + 2));
    std::string Field;
    double Ticks = 0;
    for (int I = 3; I <= 15 && Rest >> Field; ++I)
        if (I == 14 || I == 15) Ticks += std::stod(Field);
    return Ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}
