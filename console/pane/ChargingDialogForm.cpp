#include "ChargingDialogForm.h"

#include <fmt/format.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "CommonFormat.h"
#include "Messages.h"

std::string TChargingDialogForm::FormatCost(TCurrency AValue) {
    const TFormatSettings f = GetFormatSettings();
    const int decimals = std::clamp(f.CurrencyDecimals, 0, 4);
    std::string text = fmt::format("{:.{}f}", AValue.ToDouble(), decimals);
    const size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, f.DecimalSeparator);
    return text;
}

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

TChargingDialogForm::TChargingDialogForm(QWidget* AParent, const TPrinterEntry& APrinter)
    : TBaseDialogForm(AParent), FPrinterID(APrinter.PrinterID()) {
    setWindowTitle(QString::fromStdString("Charging Options for " + APrinter.PrinterName()));
    auto* group = new QGroupBox("Printing costs", this);
    auto* form = new QFormLayout(group);
    auto* text = new QLabel("Set monetary cost of prints to compute how much each job costs. ", group);
    text->setWordWrap(true);
    form->addRow(text);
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
    FAssign = new QComboBox(group);
    FAssign->addItem(QString::fromStdString(APrinter.PrinterName()));
    FAssign->addItem("All printers");
    form->addRow("Assign these values to:", FAssign);
    ContentLayout()->addWidget(group);
    FEdits[0]->setFocus();
}

void TChargingDialogForm::ValidateInput() {
    TCurrency values[4];
    for (size_t i = 0; i < FEdits.size(); ++i)
        if (!ParseCost(FEdits[i]->text().toStdString(), values[i])) FailInput(FEdits[i], FCaptions[i]);
    const bool all = FAssign->currentIndex() == 1;
    if (all && !AskOKCancel("Do you really want to update costs on all printers?")) AbortSilently();
    FCosts = TCosts{values[0], values[1], values[2], values[3]};
    FChosenID = all ? AllPrinters : FPrinterID;
}
