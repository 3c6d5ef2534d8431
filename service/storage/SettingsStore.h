#pragma once
// The service's settings in the CONFIG table: loaded and saved in one
// transaction each, always every key of the settings table in its order.
#include <cstdint>

#include "CommonSettings.h"

class TServiceDatabase;

// Absent keys give their defaults.
TServiceSettings LoadServiceSettings(TServiceDatabase& DB);
void SaveServiceSettings(TServiceDatabase& DB, const TServiceSettings& Settings);
// Stores the intercom port alone (the program's --port switch).
void SaveIntercomPort(TServiceDatabase& DB, uint16_t Port);
