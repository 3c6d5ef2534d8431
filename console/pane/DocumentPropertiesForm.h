#pragma once
// "Job Properties": the facts of a queued job.
#include <string>
#include <utility>
#include <vector>

#include "QueuedJob.h"
#include "SessionDialogForm.h"

class QLineEdit;

// "Job Properties": read-only facts of a queued job.
class TDocumentPropertiesForm : public TSessionDialogForm {
    Q_OBJECT
public:
    TDocumentPropertiesForm(QWidget* AParent, const TQueuedJob& AJob, const std::string& APrinterName);
    // The shown value of a field by its caption ("Printer name", "Pages" ...).
    std::string FieldText(const std::string& ACaption) const;
    std::string TitleText() const;

private:
    std::vector<std::pair<std::string, QLineEdit*>> FFields;
    class QPlainTextEdit* FTitle;
};
