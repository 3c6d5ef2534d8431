/*
 * Builds a read-only dialog for one queued job, filled from the job and the printer name the
 * caller passes in. The document title goes in a small multi-line box, and the other values go in
 * two groups of captioned one-line fields. Each field's edit is kept in FFields under its caption,
 * so FieldText can read back the text as shown, and TitleText reads the title box. The single
 * Close button accepts the dialog.
 */
#include "DocumentPropertiesForm.h"

#include <fmt/format.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CommonFormat.h"
#include "QueueModel.h"

TDocumentPropertiesForm::TDocumentPropertiesForm(QWidget* AParent, const TQueuedJob& AJob,
                                                 const std::string& APrinterName)
    : TSessionDialogForm(AParent) {
    setWindowTitle("Job Properties");
    auto* Layout = new QVBoxLayout(this);
    FTitle = new QPlainTextEdit(QString::fromStdString(AJob.DocumentTitle()), this);
    FTitle->setReadOnly(true);
    FTitle->setMaximumHeight(60);
    Layout->addWidget(FTitle);
    // Adds one group box with a row for each caption/value pair, in the order given, and records
    // each edit under its caption. The lambda captures by reference, so it may only run inside the
    // constructor while Layout is alive.
    auto AddGroup = [&](const char* Title, const std::vector<std::pair<std::string, std::string>>& Fields) {
        auto* Group = new QGroupBox(Title, this);
        auto* Form = new QFormLayout(Group);
        for (const auto& [caption, value] : Fields) {
            // Every value but the title is shown after one blank.
            auto* Edit = new QLineEdit(QString::fromStdString(" " + value), Group);
            Edit->setReadOnly(true);
            Edit->setMinimumWidth(260);
            Form->addRow(QString::fromStdString(caption + ":"), Edit);
            // FieldText searches this list in insertion order, so if two captions are the same the
            // first one wins. The stored text keeps the leading blank: a Position of 3 reads back
            // as " 3".
            FFields.emplace_back(caption, Edit);
        }
        Layout->addWidget(Group);
    };
    AddGroup("Job information", {{"Printer name", APrinterName},
                                 {"Computer name", AJob.CompName()},
                                 {"User name", AJob.UserName()},
                                 {"Data type", AJob.DataType()}});
    AddGroup("Place in the queue",
             {{"Position", std::to_string(AJob.Position())},
              {"Priority", std::to_string(AJob.Priority())},
              {"Status", QueueStatusText(AJob.Status())},
              {"Pages", fmt::format("Printed {} of {}", AJob.PrintedPages(), AJob.TotalPages())},
              {"Submitted", FormatDisplayDateTime(AJob.Submitted())}});
    auto* Close = new QPushButton("&Close", this);
    Close->setDefault(true);
    connect(Close, &QPushButton::clicked, this, &QDialog::accept);
    Layout->addWidget(Close, 0, Qt::AlignRight);
    // With a fixed size constraint the dialog takes the layout's size hint and cannot be resized.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::string TDocumentPropertiesForm::FieldText(const std::string& ACaption) const {
    for (const auto& [caption, edit] : FFields)
        if (caption == ACaption) return edit->text().toStdString();
    // An unknown caption gives an empty string rather than an error.
    return "";
}

std::string TDocumentPropertiesForm::TitleText() const { return FTitle->toPlainText().toStdString(); }
