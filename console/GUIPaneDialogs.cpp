/*
 * Three dialogs of the server pane: picking printers to add, showing one queued job's details
 * read-only, and editing a printer's four page costs. Each builds its widgets in its constructor
 * and keeps pointers to the ones read back later, through SelectedNames, FieldText and TitleText,
 * or through the costs and printer id that ValidateInput stores. FormatCost and ParseCost are a
 * matched pair that write and read money with the decimal separator of the current format
 * settings, so a shown cost parses back to the same amount.
 */
#include "GUIPaneDialogs.h"

#include <fmt/format.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "CommonFormat.h"
#include "GUIMessages.h"
#include "GUIQueueModel.h"

TAddPrinterForm::TAddPrinterForm(QWidget* AParent, const std::vector<std::string>& ANames)
    : TBaseDialogForm(AParent) {
    setWindowTitle("Add Printer(s)");
    FList = new QListWidget(this);
    FList->setObjectName("Printers");
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sorting is on before the items go in, so the rows, and so SelectedNames, follow the list's
    // sorted order rather than the order of ANames.
    FList->setSortingEnabled(true);
    for (const std::string& n : ANames) FList->addItem(QString::fromStdString(n));
    FList->setMinimumSize(280, 180);
    ContentLayout()->addWidget(FList);
    auto* note = new QLabel("Note: only local printers attached to this computer can be monitored", this);
    note->setWordWrap(true);
    ContentLayout()->addWidget(note);
    // OK starts disabled when there is nothing to pick; otherwise the first row is preselected so
    // OK works at once, and a double click on a row acts as OK.
    EnableOK(FList->count() > 0);
    if (FList->count() > 0) FList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { PressOK(); });
}

// Walks every row and collects the selected ones in row order; empty when nothing is selected.
std::vector<std::string> TAddPrinterForm::SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < FList->count(); ++i)
        if (FList->item(i)->isSelected()) names.push_back(FList->item(i)->text().toStdString());
    return names;
}

TDocumentPropertiesForm::TDocumentPropertiesForm(QWidget* AParent, const TGUIQueueSnapshotItem& AJob,
                                                 const std::string& APrinterName)
    : TSessionDialogForm(AParent) {
    setWindowTitle("Job Properties");
    auto* layout = new QVBoxLayout(this);
    FTitle = new QPlainTextEdit(QString::fromStdString(AJob.DocumentTitle()), this);
    FTitle->setReadOnly(true);
    FTitle->setMaximumHeight(60);
    layout->addWidget(FTitle);
    // Builds one read-only group; each field is also recorded under its caption without the colon,
    // which is the key FieldText searches by.
    auto addGroup = [&](const char* Title, const std::vector<std::pair<std::string, std::string>>& fields) {
        auto* group = new QGroupBox(Title, this);
        auto* form = new QFormLayout(group);
        for (const auto& [caption, value] : fields) {
            // Every value but the title is shown after one blank.
            auto* edit = new QLineEdit(QString::fromStdString(" " + value), group);
            edit->setReadOnly(true);
            edit->setMinimumWidth(260);
            form->addRow(QString::fromStdString(caption + ":"), edit);
            FFields.emplace_back(caption, edit);
        }
        layout->addWidget(group);
    };
    addGroup("Job information", {{"Printer name", APrinterName},
                                 {"Computer name", AJob.CompName()},
                                 {"User name", AJob.UserName()},
                                 {"Data type", AJob.DataType()}});
    addGroup("Place in the queue",
             {{"Position", std::to_string(AJob.Position())},
              {"Priority", std::to_string(AJob.Priority())},
              {"Status", QueueStatusText(AJob.Status())},
              {"Pages", fmt::format("Printed {} of {}", AJob.PrintedPages(), AJob.TotalPages())},
              {"Submitted", FormatDisplayDateTime(AJob.Submitted())}});
    auto* close = new QPushButton("&Close", this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Linear search by caption: the first match wins, the returned text keeps the leading blank, and
// an unknown caption gives an empty string.
std::string TDocumentPropertiesForm::FieldText(const std::string& ACaption) const {
    for (const auto& [caption, edit] : FFields)
        if (caption == ACaption) return edit->text().toStdString();
    return "";
}

std::string TDocumentPropertiesForm::TitleText() const { return FTitle->toPlainText().toStdString(); }

// Rounds to the settings' currency decimals, held between 0 and 4, then swaps the point for the
// local separator: with 2 decimals and ",", 3.5 becomes "3,50"; with 0 decimals there is no point
// to swap.
std::string TChargingDialogForm::FormatCost(TCurrency AValue) {
    const TFormatSettings f = GetFormatSettings();
    const int decimals = std::clamp(f.CurrencyDecimals, 0, 4);
    std::string text = fmt::format("{:.{}f}", AValue.ToDouble(), decimals);
    const size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, f.DecimalSeparator);
    return text;
}

// Accepts surrounding blanks, one leading sign, digits and at most one separator of the current
// settings, which may be several characters long; anything else, or no digit at all, fails and
// leaves AValue untouched. With ",", " -1,50 " becomes "-1.50" and parses as -1.5, while "1,5,0",
// "+" and "-," are rejected.
bool TChargingDialogForm::ParseCost(const std::string& AText, TCurrency& AValue) {
    const std::string separator = GetFormatSettings().DecimalSeparator;
    std::string text = QString::fromStdString(AText).trimmed().toStdString();
    if (text.empty()) return false;
    std::string normal;
    size_t i = 0;
    if (text[0] == '-' || text[0] == '+') normal += text[i++];
    bool digits = false, point = false;
    while (i < text.size()) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            normal += text[i++];
            digits = true;
        } else if (!point && !separator.empty() && text.compare(i, separator.size(), separator) == 0) {
            normal += '.';
            point = true;
            i += separator.size();
        } else {
            return false;
        }
    }
    if (!digits) return false;
    AValue = TCurrency::FromDouble(std::stod(normal));
    return true;
}

TChargingDialogForm::TChargingDialogForm(QWidget* AParent, const TGUIPrinter& APrinter)
    : TBaseDialogForm(AParent), FPrinterID(APrinter.PrinterID()) {
    setWindowTitle(QString::fromStdString("Charging Options for " + APrinter.PrinterName()));
    auto* group = new QGroupBox("Printing costs", this);
    auto* form = new QFormLayout(group);
    auto* text = new QLabel("Set monetary cost of prints to compute how much each job costs. ", group);
    text->setWordWrap(true);
    form->addRow(text);
    // The captions, the values array below and the TCosts fields share one order; ValidateInput
    // relies on it to rebuild TCosts, and the object names let each edit be found by its caption.
    FCaptions = {"Base page charge", "Colour job surcharge", "Large job surcharge (over A4)",
                 "Duplex job surcharge"};
    const TCosts& c = APrinter.Costs();
    const TCurrency values[] = {c.BaseCost, c.ColorCost, c.LargeCost, c.DuplexCost};
    for (size_t i = 0; i < FCaptions.size(); ++i) {
        auto* edit = new QLineEdit(QString::fromStdString(FormatCost(values[i])), group);
        edit->setObjectName(QString::fromStdString(FCaptions[i]));
        form->addRow(QString::fromStdString(FCaptions[i] + ":"), edit);
        FEdits.push_back(edit);
    }
    // Index 0 is this printer and index 1 all printers; ValidateInput tests for index 1.
    FAssign = new QComboBox(group);
    FAssign->addItem(QString::fromStdString(APrinter.PrinterName()));
    FAssign->addItem("All printers");
    form->addRow("Assign these values to:", FAssign);
    ContentLayout()->addWidget(group);
    FEdits[0]->setFocus();
}

// Each edit that does not parse is reported with its caption through FailInput; choosing all
// printers asks first, and cancelling aborts without a message. The costs and the target id are
// stored last.
void TChargingDialogForm::ValidateInput() {
    TCurrency values[4];
    for (size_t i = 0; i < FEdits.size(); ++i)
        if (!ParseCost(FEdits[i]->text().toStdString(), values[i])) FailInput(FEdits[i], FCaptions[i]);
    const bool all = FAssign->currentIndex() == 1;
    if (all && !AskOKCancel("Do you really want to update costs on all printers?")) AbortSilently();
    FCosts = TCosts{values[0], values[1], values[2], values[3]};
    FChosenID = all ? AllPrinters : FPrinterID;
}
