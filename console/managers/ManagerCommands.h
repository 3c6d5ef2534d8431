#pragma once
#include "PaneSetup.h"

// The File menu's managers, settings and maintenance dialogs and the event log.
void AddManagerCommands(TPaneSetup& Setup);
