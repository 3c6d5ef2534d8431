/*
 * Edits a printer's four page costs, shown and read in the console's money format, and whether
 * they go to this printer or to all printers. ValidateInput parses every edit and confirms a
 * choice of all printers. It then stores the costs and the chosen identifier, which the caller
 * reads after OK.
 */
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
    const TFormatSettings F = GetFormatSettings();
    // The decimals are kept within 0 to 4 whatever the settings say. fmt always writes ".", which
    // is then replaced: 1.5 with 2 decimals and "," gives "1,50".
    const int Decimals = std::clamp(F.CurrencyDecimals, 0, 4);
    std::string Text = fmt::format("{:.{}f}", AValue.ToDouble(), Decimals);
    const size_t Point = Text.find('.');
    if (Point != std::string::npos) Text.replace(Point, 1, F.DecimalSeparator);
    return Text;
}

bool TChargingDialogForm::ParseCost(const std::string& AText, TCurrency& AValue) {
    const std::string Separator = GetFormatSettings().DecimalSeparator;
    std::string Text = QString::fromStdString(AText).trimmed().toStdString();
    if (Text.empty()) return false;
    std::string Normal;
    size_t I = 0;
    // Only one leading sign is taken. The loop then allows digits and one separator, which becomes
    // "." for stod: "-1,25" with "," gives "-1.25".
    if (Text[0] == '-' || Text[0] == '+') Normal += Text[I++];
    bool Digits = false, Point = false;
    while (I < Text.size()) {
        if (std::isdigit(static_cast<unsigned char>(Text[I]))) {
            Normal += Text[I++];
            Digits = true;
        } else if (!Point && !Separator.empty() && Text.compare(I, Separator.size(), Separator) == 0) {
            Normal += '.';
            Point = true;
            I += Separator.size();
        } else {
            // Anything else fails: letters, inner spaces, thousands separators or a second
            // separator.
            return false;
        }
    }
    // A sign or separator alone has no digits and fails, while ",5" and "5," parse as 0.5 and 5.
    if (!Digits) return false;
    AValue = TCurrency::FromDouble(std::stod(Normal));
    return true;
}

TChargingDialogForm::TChargingDialogForm(QWidget* AParent, const TPrinterEntry& APrinter)
    : TBaseDialogForm(AParent), FPrinterID(APrinter.PrinterID()) {
    setWindowTitle(QString::fromStdString("Charging Options for " + APrinter.PrinterName()));
    auto* Group = new QGroupBox("Printing costs", this);
    auto* Form = new QFormLayout(Group);
    auto* Text = new QLabel("Set monetary cost of prints to compute how much each job costs. ", Group);
    Text->setWordWrap(true);
    Form->addRow(Text);
    FCaptions = {"Base page charge", "Colour job surcharge", "Large job surcharge (over A4)",
                 "Duplex job surcharge"};
    const TCosts& C = APrinter.Costs();
    const TCurrency Values[] = {C.BaseCost, C.ColorCost, C.LargeCost, C.DuplexCost};
    for (size_t I = 0; I < FCaptions.size(); ++I) {
        auto* Edit = new QLineEdit(QString::fromStdString(FormatCost(Values[I])), Group);
        // Each edit is named after its caption, so it can be found by that name.
        Edit->setObjectName(QString::fromStdString(FCaptions[I]));
        Form->addRow(QString::fromStdString(FCaptions[I] + ":"), Edit);
        FEdits.push_back(Edit);
    }
    FAssign = new QComboBox(Group);
    FAssign->addItem(QString::fromStdString(APrinter.PrinterName()));
    FAssign->addItem("All printers");
    Form->addRow("Assign these values to:", FAssign);
    ContentLayout()->addWidget(Group);
    FEdits[0]->setFocus();
}

void TChargingDialogForm::ValidateInput() {
    TCurrency Values[4];
    for (size_t I = 0; I < FEdits.size(); ++I)
        if (!ParseCost(FEdits[I]->text().toStdString(), Values[I])) FailInput(FEdits[I], FCaptions[I]);
    // Index 1 is the "All printers" item, added second.
    const bool All = FAssign->currentIndex() == 1;
    if (All && !AskOKCancel("Do you really want to update costs on all printers?")) AbortSilently();
    FCosts = TCosts{Values[0], Values[1], Values[2], Values[3]};
    // AllPrinters asks for the costs on every printer.
    FChosenID = All ? AllPrinters : FPrinterID;
}
