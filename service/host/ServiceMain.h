#pragma once
// Entry point of the service program: install, remove or run.
int CoreMain(int Argc, char** Argv);
