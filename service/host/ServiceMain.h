#pragma once
// Entry point of the service program: install, remove or run.
int ServiceMain(int Argc, char** Argv);
