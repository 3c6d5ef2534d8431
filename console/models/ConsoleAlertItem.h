#pragma once
#include "CommonAlerts.h"

// An alert definition of a pane's service.
class TConsoleAlertItem : public TCommonAlertItem {};
