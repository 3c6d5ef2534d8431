// QuorvelCore: the monitoring service program.
#include "ServiceMain.h"

int main(int argc, char** argv) { return CoreMain(argc, argv); }
