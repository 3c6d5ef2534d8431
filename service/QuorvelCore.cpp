// QuorvelCore: the monitoring service program.
#include "ServiceMain.h"

int main(int argc, char** argv) { return ServiceMain(argc, argv); }
