#pragma once
#include <string>

// The name of the local account the console runs as: what the ledger records
// as the console user of a balance adjustment.
std::string LocalUserName();
