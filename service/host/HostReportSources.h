#pragma once
// The data behind the service's reports as the host gives it: the service's
// own sources (ServiceReportSources) and the whole site's views on the
// central store, which the automation layer cannot reach itself.
#include "Schedules.h"

class TMonitoredPrinterList;

// Each site query opens its own connection to the central store named in the
// settings at the time of the run (a schedule runs on the timer thread, the
// site views' connection belongs to the intercom thread); nullopt when no
// central store is set, ECentralError with its reason when it cannot answer.
TReportDataSources HostReportSources(TMonitoredPrinterList& Printers);
