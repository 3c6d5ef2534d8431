// QuorvelCore: the monitoring service program.
#include "CoreMain.h"

int main(int argc, char** argv) { return CoreMain(argc, argv); }
