// Prints the systemd unit of the service installed at the given path: the
// packages ship the same text that the service's INSTALL switch writes.
#include <cstdio>

#include "Installation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM-PATH\n", argv[0]);
        return 2;
    }
    std::fputs(BuildUnitFile(argv[1]).c_str(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}
