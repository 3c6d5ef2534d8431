#include "EditDialogForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ChoosePeriod.h"

namespace {

TMoreDialogHook& MoreHook() {
    static TMoreDialogHook hook;
    return hook;
}

bool RunMoreDialog(TBaseDialogForm& ADialog) {
    if (MoreHook()) return MoreHook()(ADialog);
    return ADialog.exec() == QDialog::Accepted && !ADialog.SessionClosed();
}

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

std::string Lower(const QString& AText) { return AText.toLower().toStdString(); }

// A label's caption without the colon the form adds.
QString Caption(const QLabel* ALabel) {
    QString text = ALabel->text();
    if (text.endsWith(':')) text.chop(1);
    return text;
}

// A whole number that fits a 32-bit signed value.
bool IsInteger(const QString& AText) {
    static const QRegularExpression pattern("^[+-]?[0-9]+$");
    if (!pattern.match(AText).hasMatch()) return false;
    bool ok = false;
    const qlonglong value = AText.toLongLong(&ok);
    return ok && value >= INT32_MIN && value <= INT32_MAX;
}

void SetComboIndex(QComboBox* ABox, int AIndex) {
    ABox->setCurrentIndex(AIndex >= 0 && AIndex < ABox->count() ? AIndex : -1);
}

}  // namespace

void SetMoreDialogHook(TMoreDialogHook AHook) { MoreHook() = std::move(AHook); }

std::string DisplayName(const std::string& AName) { return AName.empty() ? "Unnamed" : AName; }

bool InvokeCreateDialog(TGenericCreateDialogForm& ADialog, TGenericManagedItem& AItem, TItemSubmit Submit) {
    ADialog.LoadFromItem(AItem);
    if (Submit)
        ADialog.SetSubmit([&ADialog, &AItem, Submit](TBaseDialogForm::TReply Reply) {
            ADialog.SaveToItem(AItem);
            Submit(AItem, std::move(Reply));
        });
    if (ADialog.exec() != QDialog::Accepted || ADialog.SessionClosed()) return false;
    if (!Submit) ADialog.SaveToItem(AItem);
    return true;
}

// ---------------------------------------------------------------------------

TGenericCreateDialogForm::TGenericCreateDialogForm(QWidget* AParent, const char* ACaption, const char* AGroup,
                                                   const std::vector<std::string>& ATypes)
    : TBaseDialogForm(AParent) {
    setWindowTitle(ACaption);
    FGroup = new QGroupBox(AGroup, this);
    FForm = new QFormLayout(FGroup);
    FType = new QComboBox(FGroup);
    FType->setObjectName("Type");
    for (const std::string& t : ATypes) FType->addItem(Q(t));
    FForm->addRow("Type:", FType);
    FDescription = new QLabel(FGroup);
    FDescription->setObjectName("Description");
    FDescription->setWordWrap(true);
    FForm->addRow("", FDescription);
    FName = new QLineEdit(FGroup);
    FName->setObjectName("Name");
    FForm->addRow("Name (optional):", FName);
    ContentLayout()->addWidget(FGroup);
    FBody = new QVBoxLayout;
    ContentLayout()->addLayout(FBody);
    FMore = new QPushButton("&More", this);
    FMore->setObjectName("More");
    FMore->setVisible(false);
    auto* row = new QHBoxLayout;
    row->addWidget(FMore);
    row->addStretch(1);
    ContentLayout()->addLayout(row);
    connect(FMore, &QPushButton::clicked, this, [this] { ShowMore(); });
}

void TGenericCreateDialogForm::Prepare() {
    FMore->setVisible(HasMore());
    if (FType->currentIndex() < 0 && FType->count() > 0) FType->setCurrentIndex(0);
    // Connected only now: the kind's texts exist once its constructor runs.
    connect(FType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ApplyType(); });
    // The dialog keeps one size whatever the type: each group is made as
    // large as it is for the type that needs the most room.
    const QList<QGroupBox*> Groups = findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    std::vector<QSize> Largest(static_cast<size_t>(Groups.size()));
    const int Chosen = FType->currentIndex();
    for (int Type = 0; Type < FType->count(); ++Type) {
        FType->setCurrentIndex(Type);
        ApplyType();
        for (qsizetype I = 0; I < Groups.size(); ++I)
            Largest[static_cast<size_t>(I)] =
                Largest[static_cast<size_t>(I)].expandedTo(Groups[I]->sizeHint());
    }
    for (qsizetype I = 0; I < Groups.size(); ++I) Groups[I]->setMinimumSize(Largest[static_cast<size_t>(I)]);
    FType->setCurrentIndex(Chosen);
    ApplyType();
}

void TGenericCreateDialogForm::ApplyType() {
    FDescription->setText(Q(GetTypeInfo()));
    TypeChanged();
}

int TGenericCreateDialogForm::TypeIndex() const { return std::max(0, FType->currentIndex()); }

void TGenericCreateDialogForm::LoadFromItem(const TGenericManagedItem& AItem) {
    FName->setText(Q(AItem.ItemName()));
    // A long name shows from its start, not scrolled to its end.
    FName->setCursorPosition(0);
}

void TGenericCreateDialogForm::SaveToItem(TGenericManagedItem& AItem) {
    AItem.SetItemName(FName->text().toStdString());
}

std::string TGenericCreateDialogForm::CheckInput() {
    try {
        ValidateInput();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------------------

TAttachedCreateDialogForm::TAttachedCreateDialogForm(QWidget* AParent, const char* ACaption,
                                                     const char* AGroup,
                                                     const std::vector<std::string>& ATypes)
    : TGenericCreateDialogForm(AParent, ACaption, AGroup, ATypes) {
    FPrinterGroup = new QGroupBox("Choose printer", this);
    auto* layout = new QVBoxLayout(FPrinterGroup);
    FPrinter = new QComboBox(FPrinterGroup);
    FPrinter->setObjectName("Printer");
    layout->addWidget(FPrinter);
}

void TAttachedCreateDialogForm::AddPrinterGroup() { Body()->addWidget(FPrinterGroup); }

void TAttachedCreateDialogForm::SetPrinters(const std::vector<const TPrinterEntry*>& APrinters) {
    FPrinters = APrinters;
    FPrinter->clear();
    for (const TPrinterEntry* p : FPrinters) FPrinter->addItem(Q(p->PrinterName()));
    FPrinter->setCurrentIndex(-1);
}

const TPrinterEntry* TAttachedCreateDialogForm::ChosenPrinter() const {
    const int i = FPrinter->currentIndex();
    return i >= 0 && i < static_cast<int>(FPrinters.size()) ? FPrinters[static_cast<size_t>(i)] : nullptr;
}

void TAttachedCreateDialogForm::TypeChanged() { FPrinterGroup->setEnabled(PrinterChoiceEnabled()); }

void TAttachedCreateDialogForm::LoadFromItem(const TGenericManagedItem& AItem) {
    TGenericCreateDialogForm::LoadFromItem(AItem);
    const auto& item = dynamic_cast<const TAttachedManagedItem&>(AItem);
    int row = -1;
    for (size_t i = 0; i < FPrinters.size(); ++i)
        if (FPrinters[i]->PrinterID() == item.PrinterID()) {
            row = static_cast<int>(i);
            break;
        }
    FPrinter->setCurrentIndex(row);
}

void TAttachedCreateDialogForm::SaveToItem(TGenericManagedItem& AItem) {
    TGenericCreateDialogForm::SaveToItem(AItem);
    // Without a chosen entry the item keeps its printer.
    if (const TPrinterEntry* p = ChosenPrinter())
        dynamic_cast<TAttachedManagedItem&>(AItem).SetPrinterID(p->PrinterID());
}

// ---------------------------------------------------------------------------
// Reports

const std::vector<std::pair<std::string, TSortType>>& TCreateReportMoreForm::SortEntries() {
    static const std::vector<std::pair<std::string, TSortType>> entries = {
        {"Name", stName},     {"Jobs", stJobs},   {"Colour", stColor},
        {"Duplex", stDuplex}, {"Pages", stPages}, {"Cost", stCost}};
    return entries;
}

TCreateReportMoreForm::TCreateReportMoreForm(QWidget* AParent, bool AGrouped, bool AFlatAllowed)
    : TBaseDialogForm(AParent), FGrouped(AGrouped) {
    setWindowTitle("More Report Parameters");
    auto* group = new QGroupBox("Output preferences", this);
    auto* form = new QFormLayout(group);
    FSort = new QComboBox(group);
    FSort->setObjectName("SortBy");
    for (const auto& [caption, sort] : SortEntries()) FSort->addItem(Q(caption));
    FSortLabel = new QLabel("Sort by:", group);
    FSortLabel->setBuddy(FSort);
    form->addRow(FSortLabel, FSort);
    FOutput = new QComboBox(group);
    FOutput->setObjectName("Output");
    for (int l = rlNoLimit; l <= rlFiveHundred; ++l)
        FOutput->addItem(Q(RowsLimitToString(static_cast<TRowsLimit>(l))));
    FOutputLabel = new QLabel("Output:", group);
    FOutputLabel->setBuddy(FOutput);
    form->addRow(FOutputLabel, FOutput);
    FFlat = new QCheckBox("Do not group records by printer (produce a flat report)", group);
    FFlat->setObjectName("Flat");
    form->addRow(FFlat);
    ContentLayout()->addWidget(group);
    FSort->setEnabled(AGrouped);
    FSortLabel->setEnabled(AGrouped);
    FFlat->setEnabled(AFlatAllowed);
    connect(FSort, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { UpdateOutput(); });
    UpdateOutput();
}

// The limit is editable exactly when it will be stored: a grouped report
// sorted by anything but the name.
void TCreateReportMoreForm::UpdateOutput() {
    const bool enabled = FGrouped && Sort() != stName;
    FOutput->setEnabled(enabled);
    FOutputLabel->setEnabled(enabled);
}

void TCreateReportMoreForm::SetValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    int row = 0;
    for (size_t i = 0; i < SortEntries().size(); ++i)
        if (SortEntries()[i].second == ASort) row = static_cast<int>(i);
    FSort->setCurrentIndex(row);
    SetComboIndex(FOutput, ALimit);
    FFlat->setChecked(ANotGrouped);
    UpdateOutput();
}

TSortType TCreateReportMoreForm::Sort() const {
    const int i = FSort->currentIndex();
    return i >= 0 && i < static_cast<int>(SortEntries().size()) ? SortEntries()[static_cast<size_t>(i)].second
                                                                : stName;
}

TRowsLimit TCreateReportMoreForm::Limit() const {
    const int i = FOutput->currentIndex();
    return i >= rlNoLimit && i <= rlFiveHundred ? static_cast<TRowsLimit>(i) : rlNoLimit;
}

bool TCreateReportMoreForm::NotGrouped() const { return FFlat->isChecked(); }

TCreateReportForm::TCreateReportForm(QWidget* AParent)
    : TAttachedCreateDialogForm(AParent, "Add/Edit Report", "Report",
                                {"Detailed", "By user", "By computer", "By printer"}) {
    auto* periodGroup = new QGroupBox("Report period", this);
    auto* layout = new QVBoxLayout(periodGroup);
    FPeriod = new TChoosePeriod(periodGroup);
    FPeriod->setObjectName("Period");
    layout->addWidget(FPeriod);
    Body()->addWidget(periodGroup);
    AddPrinterGroup();
    connect(PrinterBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { TypeChanged(); });
    Prepare();
}

std::string TCreateReportForm::GetTypeInfo() {
    static const char* const infos[] = {
        "Includes details about every job printed", "Sums up and groups printed jobs by user",
        "Sums up and groups printed jobs by computer", "Sums up jobs and costs and groups by printer"};
    return infos[std::min(TypeIndex(), 3)];
}

bool TCreateReportForm::PrinterChoiceEnabled() { return TypeIndex() != rtGroupPrinters; }

bool TCreateReportForm::FlatAllowed() const {
    const TPrinterEntry* p = ChosenPrinter();
    return p && p->PrinterID() == AllPrinters && TypeBox()->currentIndex() != rtGroupPrinters;
}

void TCreateReportForm::SetMoreValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    FSort = ASort;
    FLimit = ALimit;
    FNotGrouped = ANotGrouped;
}

void TCreateReportForm::ShowMore() {
    TCreateReportMoreForm more(this, TypeIndex() != rtDetailed, FlatAllowed());
    more.SetValues(FSort, FLimit, FNotGrouped);
    if (!RunMoreDialog(more)) return;
    SetMoreValues(more.Sort(), more.Limit(), more.NotGrouped());
}

void TCreateReportForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& item = dynamic_cast<const TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), item.ReportType());
    FPeriod->SetPeriod(item.ReportPeriod());
    FPeriod->SetDates(item.CustomDateFrom(), item.CustomDateTo());
    FPeriod->ApplyPeriod();  // the dates of a named period are today's
    SetMoreValues(item.SortType(), item.RowsLimit(), item.NotGrouped());
    ApplyType();
}

void TCreateReportForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& item = dynamic_cast<TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    const auto type = static_cast<TReportType>(TypeIndex());
    if (type == rtGroupPrinters) item.SetPrinterID(AllPrinters);
    item.SetReportType(type);
    item.SetReportPeriod(FPeriod->Period());
    item.SetCustomDateFrom(FPeriod->DateFrom());
    item.SetCustomDateTo(FPeriod->DateTo());
    item.SetNotGrouped(FlatAllowed() && FNotGrouped);
    item.SetSortType(FSort);
    item.SetRowsLimit(type != rtDetailed && FSort != stName ? FLimit : rlNoLimit);
}

// ---------------------------------------------------------------------------
// Alerts

namespace {

struct TAlertTypeTexts {
    const char* Description;
    const char* ValueCaption;
};

constexpr TAlertTypeTexts AlertTypeTexts[] = {
    {"Goes off on occurrence of a word", "One or more words (comma separated)"},
    {"Goes off on jobs with a large number of pages", "Number of pages"},
    {"Goes off on jobs held in queue for a long time", "Number of seconds"},
    {"Goes off on jobs submitted by a specific user", "One or more user names (comma separated)"},
    {"Goes off on jobs submitted by a specific computer", "One or more computer names (comma separated)"},
};

constexpr const char* AlertTargetCaptions[] = {"Email", "File name", "Target"};

}  // namespace

TCreateAlertForm::TCreateAlertForm(QWidget* AParent)
    : TAttachedCreateDialogForm(AParent, "Add/Edit Alert", "Alert",
                                {"Title contains", "Page count exceeds", "Queue time exceeds",
                                 "Submitted by user", "Submitted by computer"}) {
    auto* group = new QGroupBox("Condition", this);
    auto* form = new QFormLayout(group);
    FValue = new QLineEdit(group);
    FValue->setObjectName("Value");
    FValueLabel = new QLabel(group);
    FValueLabel->setBuddy(FValue);
    form->addRow(FValueLabel, FValue);
    FAction = new QComboBox(group);
    FAction->setObjectName("Action");
    FAction->addItems({"Send email", "Launch application", "Cancel job"});
    form->addRow("Action:", FAction);
    FTarget = new QLineEdit(group);
    FTarget->setObjectName("Target");
    // Room for a file name with its folder and date fields.
    FTarget->setMinimumWidth(FTarget->fontMetrics().horizontalAdvance(SchedulePathSample) + 16);
    FTargetLabel = new QLabel(group);
    FTargetLabel->setBuddy(FTarget);
    form->addRow(FTargetLabel, FTarget);
    Body()->addWidget(group);
    AddPrinterGroup();
    FAction->setCurrentIndex(0);
    connect(FAction, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ActionChanged(); });
    Prepare();
    ActionChanged();
}

std::string TCreateAlertForm::GetTypeInfo() { return AlertTypeTexts[std::min(TypeIndex(), 4)].Description; }

void TCreateAlertForm::TypeChanged() {
    TAttachedCreateDialogForm::TypeChanged();
    FValueLabel->setText(QString(AlertTypeTexts[std::min(TypeIndex(), 4)].ValueCaption) + ":");
}

void TCreateAlertForm::ActionChanged() {
    const int action = std::clamp(FAction->currentIndex(), 0, 2);
    FTargetLabel->setText(QString(AlertTargetCaptions[action]) + ":");
    const bool enabled = action == aaEmail || action == aaExecApp;
    FTarget->setEnabled(enabled);
    FTargetLabel->setEnabled(enabled);
}

void TCreateAlertForm::ValidateInput() {
    const QString value = FValue->text();
    if (value.isEmpty()) FailInput(FValue, Lower(Caption(FValueLabel)) + " is required");
    const int type = TypeIndex();
    if ((type == atPageCount || type == atQueueTime) && !IsInteger(value))
        FailInput(FValue, "numeric value required");
    const int action = FAction->currentIndex();
    if (action == aaEmail && !LooksLikeEmail(FTarget->text().toStdString()))
        FailInput(FTarget, "email address is required");
    if (action == aaExecApp && FTarget->text().isEmpty())
        FailInput(FTarget, "executable file name is required");
}

void TCreateAlertForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& item = dynamic_cast<const TCommonAlertItem&>(AItem);
    TAttachedCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), item.AlertType());
    FValue->setText(Q(item.AlertValueAsString()));
    SetComboIndex(FAction, item.AlertAction());
    FTarget->setText(Q(item.AlertTarget()));
    ApplyType();
    ActionChanged();
}

void TCreateAlertForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& item = dynamic_cast<TCommonAlertItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    item.SetAlertType(static_cast<TAlertType>(TypeIndex()));
    item.SetAlertValue(FValue->text().toStdString());
    item.SetAlertAction(static_cast<TAlertAction>(std::clamp(FAction->currentIndex(), 0, 2)));
    // Kept also for "Cancel job", whose field is disabled.
    item.SetAlertTarget(FTarget->text().toStdString());
}

// ---------------------------------------------------------------------------
// Schedules

TCreateScheduleMoreForm::TCreateScheduleMoreForm(QWidget* AParent, bool AWeekly, TDayOfWeek ADay)
    : TBaseDialogForm(AParent) {
    setWindowTitle("More Schedule Parameters");
    auto* group = new QGroupBox("Schedule preferences", this);
    auto* form = new QFormLayout(group);
    FDay = new QComboBox(group);
    FDay->setObjectName("Day");
    FDay->addItems({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
    SetComboIndex(FDay, ADay);
    auto* label = new QLabel("Day of the week:", group);
    label->setBuddy(FDay);
    form->addRow(label, FDay);
    FDay->setEnabled(AWeekly);
    label->setEnabled(AWeekly);
    ContentLayout()->addWidget(group);
}

TDayOfWeek TCreateScheduleMoreForm::Day() const {
    return static_cast<TDayOfWeek>(std::clamp(FDay->currentIndex(), 0, 6));
}

TCreateScheduleForm::TCreateScheduleForm(QWidget* AParent)
    : TGenericCreateDialogForm(AParent, "Add/Edit Schedule", "Schedule", {"Email", "File"}) {
    auto* group = new QGroupBox(this);
    auto* form = new QFormLayout(group);
    FFrequency = new QComboBox(group);
    FFrequency->setObjectName("Frequency");
    FFrequency->addItems({"Daily", "Weekly", "Fortnightly", "Monthly"});
    form->addRow("Frequency:", FFrequency);
    FFormat = new QComboBox(group);
    FFormat->setObjectName("Format");
    FFormat->addItems({"CSV", "HTML"});
    form->addRow("Format:", FFormat);
    FTarget = new QLineEdit(group);
    FTarget->setObjectName("Target");
    // Room for a file name with its folder and date fields.
    FTarget->setMinimumWidth(FTarget->fontMetrics().horizontalAdvance(SchedulePathSample) + 16);
    FTargetLabel = new QLabel(group);
    FTargetLabel->setBuddy(FTarget);
    form->addRow(FTargetLabel, FTarget);
    FReport = new QComboBox(group);
    FReport->setObjectName("Report");
    form->addRow("Report to run:", FReport);
    Body()->addWidget(group);
    FFrequency->setCurrentIndex(0);
    FFormat->setCurrentIndex(0);
    Prepare();
}

std::string TCreateScheduleForm::GetTypeInfo() {
    return TypeIndex() == ttFile ? "Saves report to a specified file" : "Emails report to a specified email";
}

void TCreateScheduleForm::TypeChanged() {
    FTargetLabel->setText(TypeIndex() == ttFile ? "File name:" : "Email:");
}

void TCreateScheduleForm::SetReports(const std::vector<std::pair<std::string, int32_t>>& AReports) {
    FReports = AReports;
    FReport->clear();
    for (const auto& [name, id] : FReports) FReport->addItem(Q(name));
    // The first report is offered; a schedule always needs one.
    FReport->setCurrentIndex(FReports.empty() ? -1 : 0);
}

void TCreateScheduleForm::ShowMore() {
    const int frequency = FFrequency->currentIndex();
    TCreateScheduleMoreForm more(this, frequency == sfWeekly || frequency == sfFortnighly, FDay);
    if (RunMoreDialog(more)) FDay = more.Day();
}

void TCreateScheduleForm::ValidateInput() {
    if (FReport->currentIndex() < 0) FailInput(FReport, "report name is required");
    const QString target = FTarget->text();
    if (target.isEmpty()) FailInput(FTarget, Lower(Caption(FTargetLabel)) + " is required");
    if (TypeIndex() == ttEMail && !LooksLikeEmail(target.toStdString()))
        FailInput(FTarget, "email address is required");
    if (TypeIndex() == ttFile) {
        const bool html = FFormat->currentIndex() == rfHTML;
        const bool csvName = target.endsWith(".csv", Qt::CaseInsensitive);
        const bool htmlName =
            target.endsWith(".htm", Qt::CaseInsensitive) || target.endsWith(".html", Qt::CaseInsensitive);
        if ((csvName && html) || (htmlName && !html))
            FailInput(FTarget, "file format and extension mismatch");
    }
}

void TCreateScheduleForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& item = dynamic_cast<const TCommonScheduleItem&>(AItem);
    TGenericCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), item.TargetType());
    SetComboIndex(FFrequency, item.Frequency());
    SetComboIndex(FFormat, item.ReportFormat());
    FTarget->setText(Q(item.TargetData()));
    FTarget->setCursorPosition(0);
    // A new schedule keeps the first report offered; one whose report is
    // gone shows none, so it is chosen again.
    int row = item.ReportID() == 0 && !FReports.empty() ? 0 : -1;
    for (size_t i = 0; i < FReports.size(); ++i)
        if (FReports[i].second == item.ReportID()) {
            row = static_cast<int>(i);
            break;
        }
    FReport->setCurrentIndex(row);
    FDay = item.Offset();
    ApplyType();
}

void TCreateScheduleForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& item = dynamic_cast<TCommonScheduleItem&>(AItem);
    TGenericCreateDialogForm::SaveToItem(AItem);
    item.SetTargetType(static_cast<TScheduleTargetType>(TypeIndex()));
    item.SetFrequency(static_cast<TScheduleFrequency>(std::clamp(FFrequency->currentIndex(), 0, 3)));
    item.SetReportFormat(static_cast<TReportFormat>(std::clamp(FFormat->currentIndex(), 0, 1)));
    item.SetTargetData(FTarget->text().toStdString());
    const int report = FReport->currentIndex();
    if (report >= 0 && report < static_cast<int>(FReports.size()))
        item.SetReportID(FReports[static_cast<size_t>(report)].second);
    // Kept also when the frequency does not use it.
    item.SetOffset(FDay);
}
