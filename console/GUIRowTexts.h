#pragma once
// Texts of the history and usage rows as the lists show them: the short date
// with "Today"/"Yesterday", money with the console's display settings, page
// sizes in the active pane's format, and the row images.
#include <QIcon>
#include <functional>
#include <string>

#include "CommonTypes.h"

// "Today 14:05", "Yesterday 09:30", otherwise short date and short time.
std::string FormatListDate(TDateTime AValue, TDateTime AToday);
std::string FormatListDate(TDateTime AValue, TDateTime AToday, const TFormatSettings& ASettings);

// The job's size text. The active pane's format (ViewSizeFormatProvider)
// wins; without an active pane AOwnFormat is used.
std::string ListSizeText(const TBaseHistoryItem& AItem, TViewSizeFormat AOwnFormat);

// The size column caption of the format in force (see ListSizeText).
std::string ListSizeCaption(TViewSizeFormat AOwnFormat);

// Images of the rows.
enum class TRowImage { Document, ColorDocument, Totals, User, Workstation, Printer };
QIcon RowIcon(TRowImage AImage);

// Today's date, replaceable by tests that pin the calendar.
using TTodayFunc = std::function<TDateTime()>;
