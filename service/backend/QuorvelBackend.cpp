// The CUPS backend `quorvel` (installed in CUPS's backend folder, mode 0700,
// owned by root): the quota gate before a queue's real backend.
#include "GateBackend.h"

int main(int Argc, char** Argv) { return RunGateBackend(Argc, Argv); }
