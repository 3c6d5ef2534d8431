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
    auto* layout = new QVBoxLayout(this);
    FTitle = new QPlainTextEdit(QString::fromStdString(AJob.DocumentTitle()), this);
    FTitle->setReadOnly(true);
    FTitle->setMaximumHeight(60);
    layout->addWidget(FTitle);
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

std::string TDocumentPropertiesForm::FieldText(const std::string& ACaption) const {
    for (const auto& [caption, edit] : FFields)
        if (caption == ACaption) return edit->text().toStdString();
    return "";
}

std::string TDocumentPropertiesForm::TitleText() const { return FTitle->toPlainText().toStdString(); }
