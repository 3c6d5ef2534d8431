#pragma once
// The locale-aware collations "USER" and "USERNOCASE" and the functions
// "uupper" and "ulower" that every connection of the service registers.
#include <sqlite3.h>

#include <string>

// Registers the two collations and the two functions on the connection;
// raises ESQLiteException when SQLite refuses one.
void RegisterTextFunctions(sqlite3* Handle);
