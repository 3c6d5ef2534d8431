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

std::string Cell(const QAbstractItemModel& Model, int Row, int Column) {
    const QModelIndex Index = Model.index(Row, Column);
    const QVariant FileText = Model.data(Index, FileTextRole);
    return (FileText.isValid() ? FileText : Model.data(Index, Qt::DisplayRole)).toString().toStdString();
}

std::string Caption(const QAbstractItemModel& AModel, int AColumn) {
    return AModel.headerData(AColumn, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
}

struct TConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

bool IsUtf8(const std::string& ACharset) {
    QString name = QString::fromStdString(ACharset).toUpper();
    name.remove('-');
    name.remove('_');
    return name == "UTF8";
}

}  // namespace

std::string LocaleCharset() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return "ANSI_X3.4-1968";
    std::string name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return name;
}

std::string EncodeText(const std::string& AUtf8, const std::string& ACharset) {
    if (IsUtf8(ACharset)) return AUtf8;
    const QString text = QString::fromStdString(AUtf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, TConverterCloser> conv(ucnv_open(ACharset.c_str(), &status));
    if (U_FAILURE(status)) throw EConvertError("Unknown character set \"" + ACharset + "\"");
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(conv.get(), "?", 1, &status);
    status = U_ZERO_ERROR;
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t length = static_cast<int32_t>(text.size());
    std::string out(
        static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(conv.get()))) + 1,
        '\0');
    const int32_t n =
        ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), src, length, &status);
    if (U_FAILURE(status))
        throw EConvertError(std::string("Cannot write text in ") + ACharset + ": " + u_errorName(status));
    out.resize(static_cast<size_t>(n));
    return out;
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
    std::string Out = Line([&](int Column) { return Caption(Model, Column); });
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        Out += Line([&](int Column) { return Cell(Model, Row, Column); });
    return Out;
}

std::string ListToHTML(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                       const std::string& Title) {
    std::ostringstream out;
    {
        THTMLWriter html(out);
        html.AddTag("html");
        html.AddHead(Title.empty() ? "Quorvel" : Title,
                     "th { background-color: gold }\r\ntd { background-color: lightyellow }\r\n"
                     ".sum {font-weight: bold }");
        html.AddTag("body");
        html.AddTag("table", "border=\"0\" cellpadding=\"4\" cellspacing=\"2\"");
        html.AddTag("tr");
        for (int column : AColumns) html.AddText("th", Caption(AModel, column));
        html.CloseTag();
        for (int row = 0; row < AModel.rowCount(); ++row) {
            html.AddTag("tr");
            for (int column : AColumns) html.AddText("td", Cell(AModel, row, column));
            html.CloseTag();
        }
    }  // the writer closes table, body and html
    return out.str();
}

void SaveListToFile(const QAbstractItemModel& AModel, const std::vector<int>& AColumns,
                    const std::string& AFileName, TExportFormat AFormat, const std::string& Title) {
    const std::string bytes =
        AFormat == TExportFormat::CSV
            ? EncodeText(ListToCSV(AModel, AColumns, GetFormatSettings()), LocaleCharset())
            : ListToHTML(AModel, AColumns, Title);
    QSaveFile file(QString::fromStdString(AFileName));
    if (!file.open(QIODevice::WriteOnly))
        throw Exception("Cannot create file \"" + AFileName + "\". " + file.errorString().toStdString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
        throw Exception("Cannot write file \"" + AFileName + "\". " + file.errorString().toStdString());
}

std::pair<std::string, TExportFormat> ExportTarget(const std::string& FileName, TExportFormat Filter) {
    const QString Suffix = QFileInfo(QString::fromStdString(FileName)).suffix().toLower();
    if (Suffix == "csv") return {FileName, TExportFormat::CSV};
    if (Suffix == "htm" || Suffix == "html") return {FileName, TExportFormat::HTML};
    if (!Suffix.isEmpty()) return {FileName, Filter};
    std::string Name = FileName;
    // "report." is a bare name with its dot already typed.
    if (Name.empty() || Name.back() != '.') Name += '.';
    return {Name + (Filter == TExportFormat::HTML ? "htm" : "csv"), Filter};
}

std::string LastSaveFolder() {
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    const QString Folder = Settings->value("Files/LastFolder").toString();
    if (!Folder.isEmpty() && QDir(Folder).exists()) return Folder.toStdString();
    return QDir::homePath().toStdString();
}

void RememberSaveFolder(const std::string& FileName) {
    const QString Folder = QFileInfo(QString::fromStdString(FileName)).absolutePath();
    const std::unique_ptr<QSettings> Settings = OpenConsoleSettings();
    Settings->setValue("Files/LastFolder", Folder);
    SaveAndProtect(*Settings);
}
