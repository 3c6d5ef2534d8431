#include "CoreMain.h"

#include <cstdio>

// Placeholder until the service host lands.
int CoreMain(int, char**) {
    std::fprintf(stderr, "QuorvelCore: service host not built yet\n");
    return 1;
}
