#pragma once
// Texts of the history and usage rows as the lists show them: the short date
// with "Today"/"Yesterday", money with the console's display settings, page
// sizes in the active pane's format, and the row images.
#include <QIcon>
#include <QString>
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
// The size format in force (see ListSizeText).
TViewSizeFormat ListSizeFormat(TViewSizeFormat OwnFormat);

// A date and time as files carry it: always the date itself, never "Today".
std::string FileDateText(TDateTime Value);

// The Qt date-edit format of a strftime date pattern ("%d.%m.%Y" ->
// "dd.MM.yyyy"), so the date pickers show dates as the lists do.
QString QtDateFormat(const std::string& Pattern);

// The model role that gives a cell's text as a file carries it (an absolute
// date where the list shows "Today"); models without it give their display text.
constexpr int FileTextRole = Qt::UserRole + 1;

// The owner of a job as the lists show it: the user, with the computer when
// it says something: "frank" for a job of the print server itself
// ("localhost"), "frank@pc17" for one sent from another computer.
std::string OwnerText(const std::string& UserName, const std::string& CompName);

// Images of the rows.
enum class TRowImage { Document, ColorDocument, Totals, User, Workstation, Printer };
QIcon RowIcon(TRowImage AImage);

// Today's date, replaceable by tests that pin the calendar.
using TTodayFunc = std::function<TDateTime()>;

// Lists and message boxes show at most this many bytes of one text: laying
// out a text of millions of characters would hold the interface for good.
constexpr size_t DisplayTextLimit = 10000;
// The text cut to DisplayTextLimit (at a character boundary, with an
// ellipsis); a shorter one as it is.
std::string CutForDisplay(const std::string& Text);
