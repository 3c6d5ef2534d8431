/*
 * Exports the rows of an item model as CSV or HTML text and saves that text to a file. It also
 * works out the file name, format and folder for the save dialogs. ListToCSV and ListToHTML read
 * each header through Caption and each cell through Cell, in the order of the given column list.
 * SaveListToFile builds one of the two texts, re-encodes only the CSV with EncodeText into the
 * charset LocaleCharset reports, and writes the bytes in one go. LastSaveFolder and
 * RememberSaveFolder share one settings key across dialogs.
 */
#include "Export.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/ucnv.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <sstream>

#include "CommonException.h"
#include "CommonReportWriters.h"
#include "ConsoleSettings.h"
#include "RowTexts.h"

namespace {

// Any valid FileTextRole value wins over the display text, even an empty string; only an invalid
// variant falls back to Qt::DisplayRole.
std::string Cell(const QAbstractItemModel& Model, int Row, int Column) {
    const QModelIndex Index = Model.index(Row, Column);
    const QVariant FileText = Model.data(Index, FileTextRole);
    return (FileText.isValid() ? FileText : Model.data(Index, Qt::DisplayRole)).toString().toStdString();
}

std::string Caption(const QAbstractItemModel& AModel, int AColumn) {
    return AModel.headerData(AColumn, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
}

// Deleter that closes the ICU converter on every exit from EncodeText, including both throws.
struct TConverterCloser {
    void operator()(UConverter* C) const { ucnv_close(C); }
};

// Case, hyphens and underscores are ignored, so "utf-8", "UTF_8" and "Utf8" all match, and
// EncodeText then returns its input untouched.
bool IsUtf8(const std::string& ACharset) {
    QString Name = QString::fromStdString(ACharset).toUpper();
    Name.remove('-');
    Name.remove('_');
    return Name == "UTF8";
}

}  // namespace

std::string LocaleCharset() {
    // LC_CTYPE is read from the environment into a private locale object, so the process's current
    // locale is neither consulted nor changed.
    locale_t Loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!Loc) return "ANSI_X3.4-1968";
    std::string Name = nl_langinfo_l(CODESET, Loc);
    freelocale(Loc);
    return Name;
}

std::string EncodeText(const std::string& AUtf8, const std::string& ACharset) {
    if (IsUtf8(ACharset)) return AUtf8;
    const QString Text = QString::fromStdString(AUtf8);
    UErrorCode Status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, TConverterCloser> Conv(ucnv_open(ACharset.c_str(), &Status));
    if (U_FAILURE(Status)) throw EConvertError("Unknown character set \"" + ACharset + "\"");
    // The status is reset before each ICU call because ICU functions do nothing when handed a
    // status that already holds a failure.
    Status = U_ZERO_ERROR;
    ucnv_setSubstChars(Conv.get(), "?", 1, &Status);
    Status = U_ZERO_ERROR;
    const auto* Src = reinterpret_cast<const UChar*>(Text.utf16());
    const int32_t Length = static_cast<int32_t>(Text.size());
    // Sized for the worst case: every UTF-16 unit at the charset's widest character, plus one byte
    // for the terminator ucnv_fromUChars adds when there is room. The resize below trims the
    // string to the bytes actually written.
    std::string Out(
        static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(Length, ucnv_getMaxCharSize(Conv.get()))) + 1,
        '\0');
    const int32_t N =
        ucnv_fromUChars(Conv.get(), Out.data(), static_cast<int32_t>(Out.size()), Src, Length, &Status);
    if (U_FAILURE(Status))
        throw EConvertError(std::string("Cannot write text in ") + ACharset + ": " + u_errorName(Status));
    Out.resize(static_cast<size_t>(N));
    return Out;
}

std::string ListToCSV(const QAbstractItemModel& Model, const std::vector<int>& Columns,
                      const TFormatSettings& Settings) {
    const std::string& Separator = Settings.ListSeparator;
    auto Line = [&](const std::function<std::string(int)>& Text) {
        std::string Out;
        for (size_t I = 0; I < Columns.size(); ++I) {
            if (I > 0) Out += Separator;
            Out += TCSVReportWriter::QuoteCell(Text(Columns[I]));
        }
        return Out + "\r\n";
    };
    // The header line gets the same quoting and separators as the data lines; with an empty column
    // list every line is just CR LF.
    std::string Out = Line([&](int Column) { return Caption(Model, Column); });
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        Out += Line([&](int Column) { return Cell(Model, Row, Column); });
    return Out;
}

std::string ListToHTML(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                       const std::string& Title) {
    std::ostringstream Out;
    {
        // Html lives in this inner block so its destructor has finished writing before Out.str()
        // is read below.
        THTMLWriter Html(Out);
        Html.AddTag("html");
        Html.AddHead(Title.empty() ? "Quorvel" : Title,
                     "th { background-color: gold }\r\ntd { background-color: lightyellow }\r\n"
                     ".sum {font-weight: bold }");
        Html.AddTag("body");
        Html.AddTag("table", "border=\"0\" cellpadding=\"4\" cellspacing=\"2\"");
        Html.AddTag("tr");
        for (int Column : AColumns) Html.AddText("th", Caption(AModel, Column));
        Html.CloseTag();
        for (int Row = 0; Row < AModel.rowCount(); ++Row) {
            Html.AddTag("tr");
            for (int Column : AColumns) Html.AddText("td", Cell(AModel, Row, Column));
            Html.CloseTag();
        }
    }  // the writer closes table, body and html
    return Out.str();
}

void SaveListToFile(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                    const std::string& AFileName, TExportFormat AFormat, const std::string& Title) {
    const std::string Bytes =
        AFormat == TExportFormat::CSV
            ? EncodeText(ListToCSV(AModel, AColumns, GetFormatSettings()), LocaleCharset())
            : ListToHTML(AModel, AColumns, Title);
    // QSaveFile writes to a temporary file and replaces AFileName only on commit. If an exception
    // leaves before the commit, the temporary file is discarded.
    QSaveFile File(QString::fromStdString(AFileName));
    if (!File.open(QIODevice::WriteOnly))
        throw Exception("Cannot create file \"" + AFileName + "\". " + File.errorString().toStdString());
    // A short write is refused here just as a failed commit is, so a partly written file is never
    // committed.
    if (File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) != static_cast<qint64>(Bytes.size()) ||
        !File.commit())
        throw Exception("Cannot write file \"" + AFileName + "\". " + File.errorString().toStdString());
}

std::pair<std::string, TExportFormat> ExportTarget(const std::string& FileName, TExportFormat Filter) {
    // suffix() is the text after the last dot, so "a.tar.CSV" gives "csv" and "report." gives an
    // empty suffix.
    const QString Suffix = QFileInfo(QString::fromStdString(FileName)).suffix().toLower();
    if (Suffix == "csv") return {FileName, TExportFormat::CSV};
    if (Suffix == "htm" || Suffix == "html") return {FileName, TExportFormat::HTML};
    if (!Suffix.isEmpty()) return {FileName, Filter};
    std::string Name = FileName;
    // "report." is a bare name with its dot already typed.
    if (Name.empty() || Name.back() != '.') Name += '.';
    // For example, "report" or "report." with the CSV filter gives "report.csv"; "list.txt" with
    // the HTML filter was kept as it stands above.
    return {Name + (Filter == TExportFormat::HTML ? "htm" : "csv"), Filter};
}

std::string LastSaveFolder() {
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    const QString Folder = Settings->value("Files/LastFolder").toString();
    // A remembered folder that no longer exists is passed over for the home folder.
    if (!Folder.isEmpty() && QDir(Folder).exists()) return Folder.toStdString();
    return QDir::homePath().toStdString();
}

void RememberSaveFolder(const std::string& FileName) {
    const QString Folder = QFileInfo(QString::fromStdString(FileName)).absolutePath();
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    Settings->setValue("Files/LastFolder", Folder);
    SaveAndProtect(*Settings);
}
