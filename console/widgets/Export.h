#pragma once
// Saving a list the pane shows to a CSV or HTML file: the shown columns in
// column order, with the texts the list shows.
#include <QAbstractItemModel>
#include <string>
#include <utility>
#include <vector>

#include "CommonFormat.h"

enum class TExportFormat { CSV, HTML };

// The charset of the user's locale (LC_CTYPE of the environment), e.g. "UTF-8".
std::string LocaleCharset();
// UTF-8 text in ACharset; characters it cannot represent become "?".
// EConvertError for a charset that is not known.
std::string EncodeText(const std::string& AUtf8, const std::string& ACharset);

// The cells are the texts a file carries (FileTextRole, so absolute dates),
// the model's display texts where it has no such role.

// The CSV text (UTF-8): a header line, then one line per row; every cell
// quoted (with the formula-safe form of the CSV reports), cells separated by
// the list separator; lines end with CR LF.
std::string ListToCSV(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                      const TFormatSettings& ASettings);
// The HTML page (UTF-8 with a byte-order mark): one table with a header row
// of the captions and one row per list row. Title is the page's title
// ("Quorvel" when empty).
std::string ListToHTML(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                       const std::string& Title = "");

// Writes the list to AFileName: CSV in the locale's charset without a
// byte-order mark, or HTML. The file is replaced only when everything was
// written; a file that cannot be written raises Exception with the system's
// reason and leaves no file behind.
void SaveListToFile(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                    const std::string& AFileName, TExportFormat AFormat, const std::string& Title = "");

// The file a save dialog's answer names and its format: the extension typed
// decides (".csv"; ".htm" or ".html"); a bare name gets the chosen filter's
// extension; any other extension is kept and the filter's format used.
std::pair<std::string, TExportFormat> ExportTarget(const std::string& FileName, TExportFormat Filter);

// The folder the save dialogs open in: the last one a file was saved to
// (kept in the console's settings), the home folder before the first save.
std::string LastSaveFolder();
// Remembers the folder of a saved file for the next save dialog.
void RememberSaveFolder(const std::string& FileName);
