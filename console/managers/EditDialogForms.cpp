/*
 * Implements the shared add/edit dialog machinery and the report, alert and schedule forms built
 * on it. TGenericCreateDialogForm supplies the type box with its description, the name field, a
 * body layout for each form's groups and an optional More button; TAttachedCreateDialogForm adds a
 * printer choice. Each form's constructor adds its groups, then calls Prepare, which wires the
 * type box and fixes group sizes. InvokeCreateDialog drives one edit: LoadFromItem fills the
 * controls, the dialog runs, and SaveToItem writes them back on acceptance or through the submit
 * callback. More dialogs run through RunMoreDialog, whose hook can stand in for showing them.
 */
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

// A function-local static, so the hook exists on first use and one hook serves all More dialogs.
TMoreDialogHook& MoreHook() {
    static TMoreDialogHook Hook;
    return Hook;
}

bool RunMoreDialog(TBaseDialogForm& ADialog) {
    // An installed hook decides the outcome in place of showing the dialog.
    if (MoreHook()) return MoreHook()(ADialog);
    // Acceptance counts only when the session is still open.
    return ADialog.exec() == QDialog::Accepted && !ADialog.SessionClosed();
}

QString Q(const std::string& AText) { return QString::fromStdString(AText); }

std::string Lower(const QString& AText) { return AText.toLower().toStdString(); }

// A label's caption without the colon the form adds.
QString Caption(const QLabel* ALabel) {
    // Example: "Email:" gives "Email", which Lower turns into "email" for the message "email is
    // required".
    QString Text = ALabel->text();
    if (Text.endsWith(':')) Text.chop(1);
    return Text;
}

// A whole number that fits a 32-bit signed value.
bool IsInteger(const QString& AText) {
    // The pattern admits only an optional sign and digits, so spaces, decimals and exponents such
    // as "1e3" fail before conversion.
    static const QRegularExpression Pattern("^[+-]?[0-9]+$");
    if (!Pattern.match(AText).hasMatch()) return false;
    bool Ok = false;
    const qlonglong Value = AText.toLongLong(&Ok);
    // Conversion fails on values beyond 64 bits, and the range check rejects the rest outside 32
    // bits: "3000000000" gives false, "-5" gives true.
    return Ok && Value >= INT32_MIN && Value <= INT32_MAX;
}

void SetComboIndex(QComboBox* ABox, int AIndex) {
    // An index outside the box, such as 5 in a two-row box or a negative one, clears the selection
    // rather than keeping the old row.
    ABox->setCurrentIndex(AIndex >= 0 && AIndex < ABox->count() ? AIndex : -1);
}

}  // namespace

// Passing an empty hook makes RunMoreDialog show dialogs again.
void SetMoreDialogHook(TMoreDialogHook AHook) { MoreHook() = std::move(AHook); }

std::string DisplayName(const std::string& AName) { return AName.empty() ? "Unnamed" : AName; }

// Returns true only when the dialog was accepted with the session still open.
bool InvokeCreateDialog(TGenericCreateDialogForm& ADialog, TGenericManagedItem& AItem, TItemSubmit Submit) {
    ADialog.LoadFromItem(AItem);
    if (Submit)
        ADialog.SetSubmit([&ADialog, &AItem, Submit](TBaseDialogForm::TReply Reply) {
            ADialog.SaveToItem(AItem);
            Submit(AItem, std::move(Reply));
        });
    if (ADialog.exec() != QDialog::Accepted || ADialog.SessionClosed()) return false;
    // With a submit callback, saving happens inside it, so the item is not written again here.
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
    for (const std::string& T : ATypes) FType->addItem(Q(T));
    // The type box lists ATypes in order; a form's type values are these row numbers.
    FForm->addRow("Type:", FType);
    FDescription = new QLabel(FGroup);
    FDescription->setObjectName("Description");
    FDescription->setWordWrap(true);
    // A row with an empty label holds the description of the chosen type, filled by ApplyType.
    FForm->addRow("", FDescription);
    FName = new QLineEdit(FGroup);
    FName->setObjectName("Name");
    FForm->addRow("Name (optional):", FName);
    ContentLayout()->addWidget(FGroup);
    // The body lies between the common group and the More row; each form adds its groups here in
    // display order.
    FBody = new QVBoxLayout;
    ContentLayout()->addLayout(FBody);
    FMore = new QPushButton("&More", this);
    FMore->setObjectName("More");
    // Stays hidden until Prepare asks HasMore, which the forms override.
    FMore->setVisible(false);
    auto* Row = new QHBoxLayout;
    Row->addWidget(FMore);
    Row->addStretch(1);
    ContentLayout()->addLayout(Row);
    // A click opens the form's own ShowMore.
    connect(FMore, &QPushButton::clicked, this, [this] { ShowMore(); });
}

void TGenericCreateDialogForm::Prepare() {
    FMore->setVisible(HasMore());
    // An unset type is set to row 0 before the connection below, so this change calls no
    // ApplyType.
    if (FType->currentIndex() < 0 && FType->count() > 0) FType->setCurrentIndex(0);
    // Connected only now: the kind's texts exist once its constructor runs.
    connect(FType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ApplyType(); });
    // The dialog keeps one size whatever the type: each group is made as
    // large as it is for the type that needs the most room.
    const QList<QGroupBox*> Groups = findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    // Only groups that are direct children of the dialog are sized; groups nested inside them are
    // not sized themselves.
    std::vector<QSize> Largest(static_cast<size_t>(Groups.size()));
    const int Chosen = FType->currentIndex();
    // Each type is selected in turn and its texts applied, so each group's size hint reflects that
    // type's labels and enabled state, and the largest hint per group is kept. Example: an alert
    // type with the longest value caption fixes the width of the Condition group.
    for (int Type = 0; Type < FType->count(); ++Type) {
        FType->setCurrentIndex(Type);
        // The explicit call also covers a type equal to the current row, for which no change
        // signal fires.
        ApplyType();
        for (qsizetype I = 0; I < Groups.size(); ++I)
            Largest[static_cast<size_t>(I)] =
                Largest[static_cast<size_t>(I)].expandedTo(Groups[I]->sizeHint());
    }
    for (qsizetype I = 0; I < Groups.size(); ++I) Groups[I]->setMinimumSize(Largest[static_cast<size_t>(I)]);
    // The chosen type is restored and applied last, so the visible texts match the selection.
    FType->setCurrentIndex(Chosen);
    ApplyType();
}

void TGenericCreateDialogForm::ApplyType() {
    // The description comes from the form's GetTypeInfo, then TypeChanged lets the form adjust its
    // other controls.
    FDescription->setText(Q(GetTypeInfo()));
    TypeChanged();
}

// No selection (-1) is read as type 0, so callers never get a negative index.
int TGenericCreateDialogForm::TypeIndex() const { return std::max(0, FType->currentIndex()); }

void TGenericCreateDialogForm::LoadFromItem(const TGenericManagedItem& AItem) {
    FName->setText(Q(AItem.ItemName()));
    // A long name shows from its start, not scrolled to its end.
    FName->setCursorPosition(0);
}

void TGenericCreateDialogForm::SaveToItem(TGenericManagedItem& AItem) {
    // The name is stored as typed; an empty name stays empty.
    AItem.SetItemName(FName->text().toStdString());
}

std::string TGenericCreateDialogForm::CheckInput() {
    // Returns the message of any std::exception from ValidateInput, or an empty string when it
    // returns normally; other exception types pass through.
    try {
        ValidateInput();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "";
}

// ---------------------------------------------------------------------------

TAttachedCreateDialogForm::TAttachedCreateDialogForm(QWidget* AParent, const char* ACaption,
                                                     const char* AGroup,
                                                     const std::vector<std::string>& ATypes)
    : TGenericCreateDialogForm(AParent, ACaption, AGroup, ATypes) {
    // The printer group is created here but placed only when the form calls AddPrinterGroup, so
    // each form chooses where in its body it appears; as a child of the dialog, Prepare sizes it
    // too.
    FPrinterGroup = new QGroupBox("Choose printer", this);
    auto* Layout = new QVBoxLayout(FPrinterGroup);
    FPrinter = new QComboBox(FPrinterGroup);
    FPrinter->setObjectName("Printer");
    Layout->addWidget(FPrinter);
}

void TAttachedCreateDialogForm::AddPrinterGroup() { Body()->addWidget(FPrinterGroup); }

void TAttachedCreateDialogForm::SetPrinters(const std::vector<const TPrinterEntry*>& APrinters) {
    // Only the pointers are stored; the entries they point to must outlive the form.
    FPrinters = APrinters;
    FPrinter->clear();
    for (const TPrinterEntry* P : FPrinters) FPrinter->addItem(Q(P->PrinterName()));
    // Nothing is chosen until LoadFromItem looks up the item's printer, so SetPrinters must come
    // first.
    FPrinter->setCurrentIndex(-1);
}

const TPrinterEntry* TAttachedCreateDialogForm::ChosenPrinter() const {
    const int I = FPrinter->currentIndex();
    // Null when no printer is chosen.
    return I >= 0 && I < static_cast<int>(FPrinters.size()) ? FPrinters[static_cast<size_t>(I)] : nullptr;
}

// Overrides extend this; the alert form calls it before setting its own label.
void TAttachedCreateDialogForm::TypeChanged() { FPrinterGroup->setEnabled(PrinterChoiceEnabled()); }

void TAttachedCreateDialogForm::LoadFromItem(const TGenericManagedItem& AItem) {
    TGenericCreateDialogForm::LoadFromItem(AItem);
    const auto& Item = dynamic_cast<const TAttachedManagedItem&>(AItem);
    int Row = -1;
    for (size_t I = 0; I < FPrinters.size(); ++I)
        if (FPrinters[I]->PrinterID() == Item.PrinterID()) {
            Row = static_cast<int>(I);
            break;
        }
    // A printer not in the list leaves no row, so SaveToItem keeps the item's printer.
    FPrinter->setCurrentIndex(Row);
}

void TAttachedCreateDialogForm::SaveToItem(TGenericManagedItem& AItem) {
    TGenericCreateDialogForm::SaveToItem(AItem);
    // Without a chosen entry the item keeps its printer.
    if (const TPrinterEntry* P = ChosenPrinter())
        dynamic_cast<TAttachedManagedItem&>(AItem).SetPrinterID(P->PrinterID());
}

// ---------------------------------------------------------------------------
// Reports

const std::vector<std::pair<std::string, TSortType>>& TCreateReportMoreForm::SortEntries() {
    static const std::vector<std::pair<std::string, TSortType>> Entries = {
        {"Name", stName},     {"Jobs", stJobs},   {"Colour", stColor},
        {"Duplex", stDuplex}, {"Pages", stPages}, {"Cost", stCost}};
    return Entries;
}

TCreateReportMoreForm::TCreateReportMoreForm(QWidget* AParent, bool AGrouped, bool AFlatAllowed)
    : TBaseDialogForm(AParent), FGrouped(AGrouped) {
    setWindowTitle("More Report Parameters");
    auto* Group = new QGroupBox("Output preferences", this);
    auto* Form = new QFormLayout(Group);
    FSort = new QComboBox(Group);
    FSort->setObjectName("SortBy");
    for (const auto& [caption, sort] : SortEntries()) FSort->addItem(Q(caption));
    FSortLabel = new QLabel("Sort by:", Group);
    FSortLabel->setBuddy(FSort);
    Form->addRow(FSortLabel, FSort);
    FOutput = new QComboBox(Group);
    FOutput->setObjectName("Output");
    for (int L = rlNoLimit; L <= rlFiveHundred; ++L)
        FOutput->addItem(Q(RowsLimitToString(static_cast<TRowsLimit>(L))));
    FOutputLabel = new QLabel("Output:", Group);
    FOutputLabel->setBuddy(FOutput);
    Form->addRow(FOutputLabel, FOutput);
    FFlat = new QCheckBox("Do not group records by printer (produce a flat report)", Group);
    FFlat->setObjectName("Flat");
    Form->addRow(FFlat);
    ContentLayout()->addWidget(Group);
    FSort->setEnabled(AGrouped);
    FSortLabel->setEnabled(AGrouped);
    FFlat->setEnabled(AFlatAllowed);
    connect(FSort, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { UpdateOutput(); });
    UpdateOutput();
}

// The limit is editable exactly when it will be stored: a grouped report
// sorted by anything but the name.
void TCreateReportMoreForm::UpdateOutput() {
    const bool Enabled = FGrouped && Sort() != stName;
    FOutput->setEnabled(Enabled);
    FOutputLabel->setEnabled(Enabled);
}

void TCreateReportMoreForm::SetValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    int Row = 0;
    for (size_t I = 0; I < SortEntries().size(); ++I)
        if (SortEntries()[I].second == ASort) Row = static_cast<int>(I);
    FSort->setCurrentIndex(Row);
    SetComboIndex(FOutput, ALimit);
    FFlat->setChecked(ANotGrouped);
    UpdateOutput();
}

TSortType TCreateReportMoreForm::Sort() const {
    const int I = FSort->currentIndex();
    return I >= 0 && I < static_cast<int>(SortEntries().size()) ? SortEntries()[static_cast<size_t>(I)].second
                                                                : stName;
}

TRowsLimit TCreateReportMoreForm::Limit() const {
    const int I = FOutput->currentIndex();
    return I >= rlNoLimit && I <= rlFiveHundred ? static_cast<TRowsLimit>(I) : rlNoLimit;
}

bool TCreateReportMoreForm::NotGrouped() const { return FFlat->isChecked(); }

TCreateReportForm::TCreateReportForm(QWidget* AParent)
    : TAttachedCreateDialogForm(AParent, "Add/Edit Report", "Report",
                                {"Detailed", "By user", "By computer", "By printer"}) {
    auto* PeriodGroup = new QGroupBox("Report period", this);
    auto* Layout = new QVBoxLayout(PeriodGroup);
    FPeriod = new TChoosePeriod(PeriodGroup);
    FPeriod->setObjectName("Period");
    Layout->addWidget(FPeriod);
    Body()->addWidget(PeriodGroup);
    AddPrinterGroup();
    // The printer choice feeds FlatAllowed, so a printer change reruns TypeChanged as well.
    connect(PrinterBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { TypeChanged(); });
    // Prepare comes after AddPrinterGroup so the printer group is sized along with the period
    // group.
    Prepare();
}

std::string TCreateReportForm::GetTypeInfo() {
    static const char* const Infos[] = {
        "Includes details about every job printed", "Sums up and groups printed jobs by user",
        "Sums up and groups printed jobs by computer", "Sums up jobs and costs and groups by printer"};
    // The index is capped at 3, the last of the four descriptions.
    return Infos[std::min(TypeIndex(), 3)];
}

// A report grouped by printer covers every printer, so its printer choice is disabled; SaveToItem
// stores AllPrinters for it.
bool TCreateReportForm::PrinterChoiceEnabled() { return TypeIndex() != rtGroupPrinters; }

bool TCreateReportForm::FlatAllowed() const {
    const TPrinterEntry* P = ChosenPrinter();
    // Flat output needs the all-printers entry chosen and a type other than grouping by printer;
    // with no printer chosen it is not allowed.
    return P && P->PrinterID() == AllPrinters && TypeBox()->currentIndex() != rtGroupPrinters;
}

void TCreateReportForm::SetMoreValues(TSortType ASort, TRowsLimit ALimit, bool ANotGrouped) {
    FSort = ASort;
    FLimit = ALimit;
    FNotGrouped = ANotGrouped;
}

void TCreateReportForm::ShowMore() {
    // Sorting is enabled for every type but Detailed; the dialog starts from the kept values, and
    // they change only on acceptance.
    TCreateReportMoreForm More(this, TypeIndex() != rtDetailed, FlatAllowed());
    More.SetValues(FSort, FLimit, FNotGrouped);
    if (!RunMoreDialog(More)) return;
    SetMoreValues(More.Sort(), More.Limit(), More.NotGrouped());
}

void TCreateReportForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::LoadFromItem(AItem);
    // Base loading comes first, so the printer row is set before the type; ApplyType at the end
    // refreshes texts even when the type row did not change.
    SetComboIndex(TypeBox(), Item.ReportType());
    FPeriod->SetPeriod(Item.ReportPeriod());
    FPeriod->SetDates(Item.CustomDateFrom(), Item.CustomDateTo());
    FPeriod->ApplyPeriod();  // the dates of a named period are today's
    // The item's More values replace the form's, so a later OK without opening More keeps them.
    SetMoreValues(Item.SortType(), Item.RowsLimit(), Item.NotGrouped());
    ApplyType();
}

void TCreateReportForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonReportItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    const auto Type = static_cast<TReportType>(TypeIndex());
    // Set after the base save, which may have stored the chosen printer, so a by-printer report
    // always covers all printers.
    if (Type == rtGroupPrinters) Item.SetPrinterID(AllPrinters);
    Item.SetReportType(Type);
    Item.SetReportPeriod(FPeriod->Period());
    Item.SetCustomDateFrom(FPeriod->DateFrom());
    Item.SetCustomDateTo(FPeriod->DateTo());
    // Flat output is checked again at OK: a flat choice made in More is dropped if the printer or
    // type has since changed to one that forbids it.
    Item.SetNotGrouped(FlatAllowed() && FNotGrouped);
    Item.SetSortType(FSort);
    // The limit is stored under the same rule that enables it in More: "By user" sorted by Pages
    // keeps its limit, while Detailed or a Name sort stores no limit.
    Item.SetRowsLimit(Type != rtDetailed && FSort != stName ? FLimit : rlNoLimit);
}

// ---------------------------------------------------------------------------
// Alerts

namespace {

// The description of an alert type and the caption of its value field.
struct TAlertTypeTexts {
    const char* Description;
    const char* ValueCaption;
};

// One entry per alert type, in the order of the type box; lookups cap the index at 4.
constexpr TAlertTypeTexts AlertTypeTexts[] = {
    {"Goes off on occurrence of a word", "One or more words (comma separated)"},
    {"Goes off on jobs with a large number of pages", "Number of pages"},
    {"Goes off on jobs held in queue for a long time", "Number of seconds"},
    {"Goes off on jobs submitted by a specific user", "One or more user names (comma separated)"},
    {"Goes off on jobs submitted by a specific computer", "One or more computer names (comma separated)"},
};

// One caption per action row: email, application, cancel.
constexpr const char* AlertTargetCaptions[] = {"Email", "File name", "Target"};

}  // namespace

TCreateAlertForm::TCreateAlertForm(QWidget* AParent)
    : TAttachedCreateDialogForm(AParent, "Add/Edit Alert", "Alert",
                                {"Title contains", "Page count exceeds", "Queue time exceeds",
                                 "Submitted by user", "Submitted by computer"}) {
    auto* Group = new QGroupBox("Condition", this);
    auto* Form = new QFormLayout(Group);
    FValue = new QLineEdit(Group);
    FValue->setObjectName("Value");
    FValueLabel = new QLabel(Group);
    FValueLabel->setBuddy(FValue);
    Form->addRow(FValueLabel, FValue);
    FAction = new QComboBox(Group);
    FAction->setObjectName("Action");
    FAction->addItems({"Send email", "Launch application", "Cancel job"});
    Form->addRow("Action:", FAction);
    FTarget = new QLineEdit(Group);
    FTarget->setObjectName("Target");
    // Room for a file name with its folder and date fields.
    FTarget->setMinimumWidth(FTarget->fontMetrics().horizontalAdvance(SchedulePathSample) + 16);
    FTargetLabel = new QLabel(Group);
    FTargetLabel->setBuddy(FTarget);
    Form->addRow(FTargetLabel, FTarget);
    Body()->addWidget(Group);
    AddPrinterGroup();
    FAction->setCurrentIndex(0);
    connect(FAction, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ActionChanged(); });
    Prepare();
    // The action box already showed row 0 once filled, before the connection, so this call sets
    // the target caption and enabled state.
    ActionChanged();
}

std::string TCreateAlertForm::GetTypeInfo() { return AlertTypeTexts[std::min(TypeIndex(), 4)].Description; }

void TCreateAlertForm::TypeChanged() {
    TAttachedCreateDialogForm::TypeChanged();
    // The caption gets a colon so Caption can strip it again for error messages.
    FValueLabel->setText(QString(AlertTypeTexts[std::min(TypeIndex(), 4)].ValueCaption) + ":");
}

void TCreateAlertForm::ActionChanged() {
    // No selection (-1) is treated as the email action.
    const int Action = std::clamp(FAction->currentIndex(), 0, 2);
    FTargetLabel->setText(QString(AlertTargetCaptions[Action]) + ":");
    // Only email and launching an application use a target; cancelling a job disables the field.
    const bool Enabled = Action == aaEmail || Action == aaExecApp;
    FTarget->setEnabled(Enabled);
    FTargetLabel->setEnabled(Enabled);
}

void TCreateAlertForm::ValidateInput() {
    const QString Value = FValue->text();
    // The message uses the current caption: "Number of pages:" gives "number of pages is
    // required".
    if (Value.isEmpty()) FailInput(FValue, Lower(Caption(FValueLabel)) + " is required");
    const int Type = TypeIndex();
    // Page count and queue time need a whole number in the 32-bit range; the other types accept
    // any text.
    if ((Type == atPageCount || Type == atQueueTime) && !IsInteger(Value))
        FailInput(FValue, "numeric value required");
    const int Action = FAction->currentIndex();
    // Targets are checked only for the action that uses them.
    if (Action == aaEmail && !LooksLikeEmail(FTarget->text().toStdString()))
        FailInput(FTarget, "email address is required");
    if (Action == aaExecApp && FTarget->text().isEmpty())
        FailInput(FTarget, "executable file name is required");
}

void TCreateAlertForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TCommonAlertItem&>(AItem);
    TAttachedCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), Item.AlertType());
    // The value arrives as text, the same form SaveToItem passes back.
    FValue->setText(Q(Item.AlertValueAsString()));
    SetComboIndex(FAction, Item.AlertAction());
    FTarget->setText(Q(Item.AlertTarget()));
    // Both refreshes run here since setting unchanged rows fires no change signals.
    ApplyType();
    ActionChanged();
}

void TCreateAlertForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonAlertItem&>(AItem);
    TAttachedCreateDialogForm::SaveToItem(AItem);
    Item.SetAlertType(static_cast<TAlertType>(TypeIndex()));
    Item.SetAlertValue(FValue->text().toStdString());
    // A missing action selection is saved as email.
    Item.SetAlertAction(static_cast<TAlertAction>(std::clamp(FAction->currentIndex(), 0, 2)));
    // Kept also for "Cancel job", whose field is disabled.
    Item.SetAlertTarget(FTarget->text().toStdString());
}

// ---------------------------------------------------------------------------
// Schedules

TCreateScheduleMoreForm::TCreateScheduleMoreForm(QWidget* AParent, bool AWeekly, TDayOfWeek ADay)
    : TBaseDialogForm(AParent) {
    setWindowTitle("More Schedule Parameters");
    auto* Group = new QGroupBox("Schedule preferences", this);
    auto* Form = new QFormLayout(Group);
    FDay = new QComboBox(Group);
    FDay->setObjectName("Day");
    FDay->addItems({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
    // A day outside the seven rows leaves no row chosen; Day then reads Monday.
    SetComboIndex(FDay, ADay);
    auto* Label = new QLabel("Day of the week:", Group);
    Label->setBuddy(FDay);
    Form->addRow(Label, FDay);
    // Disabled for other frequencies, yet the shown day is still returned by Day.
    FDay->setEnabled(AWeekly);
    Label->setEnabled(AWeekly);
    ContentLayout()->addWidget(Group);
}

TDayOfWeek TCreateScheduleMoreForm::Day() const {
    return static_cast<TDayOfWeek>(std::clamp(FDay->currentIndex(), 0, 6));
}

TCreateScheduleForm::TCreateScheduleForm(QWidget* AParent)
    : TGenericCreateDialogForm(AParent, "Add/Edit Schedule", "Schedule", {"Email", "File"}) {
    // This group has no title, unlike the common group above it.
    auto* Group = new QGroupBox(this);
    auto* Form = new QFormLayout(Group);
    FFrequency = new QComboBox(Group);
    FFrequency->setObjectName("Frequency");
    FFrequency->addItems({"Daily", "Weekly", "Fortnightly", "Monthly"});
    Form->addRow("Frequency:", FFrequency);
    FFormat = new QComboBox(Group);
    FFormat->setObjectName("Format");
    FFormat->addItems({"CSV", "HTML"});
    Form->addRow("Format:", FFormat);
    FTarget = new QLineEdit(Group);
    FTarget->setObjectName("Target");
    // Room for a file name with its folder and date fields.
    FTarget->setMinimumWidth(FTarget->fontMetrics().horizontalAdvance(SchedulePathSample) + 16);
    FTargetLabel = new QLabel(Group);
    FTargetLabel->setBuddy(FTarget);
    Form->addRow(FTargetLabel, FTarget);
    FReport = new QComboBox(Group);
    FReport->setObjectName("Report");
    Form->addRow("Report to run:", FReport);
    Body()->addWidget(Group);
    // Fresh schedules start Daily and CSV.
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
    // Rows match FReports order, so a row number indexes that list.
    for (const auto& [name, id] : FReports) FReport->addItem(Q(name));
    // The first report is offered; a schedule always needs one.
    FReport->setCurrentIndex(FReports.empty() ? -1 : 0);
}

void TCreateScheduleForm::ShowMore() {
    const int Frequency = FFrequency->currentIndex();
    // Only weekly and fortnightly frequencies enable the day; the chosen day is kept only on
    // acceptance.
    TCreateScheduleMoreForm More(this, Frequency == sfWeekly || Frequency == sfFortnighly, FDay);
    if (RunMoreDialog(More)) FDay = More.Day();
}

void TCreateScheduleForm::ValidateInput() {
    // Without any reports offered this check always fails, since SetReports then leaves no row.
    if (FReport->currentIndex() < 0) FailInput(FReport, "report name is required");
    const QString Target = FTarget->text();
    if (Target.isEmpty()) FailInput(FTarget, Lower(Caption(FTargetLabel)) + " is required");
    if (TypeIndex() == ttEMail && !LooksLikeEmail(Target.toStdString()))
        FailInput(FTarget, "email address is required");
    if (TypeIndex() == ttFile) {
        const bool Html = FFormat->currentIndex() == rfHTML;
        const bool CsvName = Target.endsWith(".csv", Qt::CaseInsensitive);
        const bool HtmlName =
            Target.endsWith(".htm", Qt::CaseInsensitive) || Target.endsWith(".html", Qt::CaseInsensitive);
        // Names without a recognised extension pass: "out.txt" is accepted for both formats, while
        // "out.HTM" fails with CSV.
        if ((CsvName && Html) || (HtmlName && !Html))
            FailInput(FTarget, "file format and extension mismatch");
    }
}

void TCreateScheduleForm::LoadFromItem(const TGenericManagedItem& AItem) {
    const auto& Item = dynamic_cast<const TCommonScheduleItem&>(AItem);
    TGenericCreateDialogForm::LoadFromItem(AItem);
    SetComboIndex(TypeBox(), Item.TargetType());
    SetComboIndex(FFrequency, Item.Frequency());
    SetComboIndex(FFormat, Item.ReportFormat());
    FTarget->setText(Q(Item.TargetData()));
    FTarget->setCursorPosition(0);
    // A new schedule keeps the first report offered; one whose report is
    // gone shows none, so it is chosen again.
    int Row = Item.ReportID() == 0 && !FReports.empty() ? 0 : -1;
    // A matching ID overrides the default row, and the search ends at the first match.
    for (size_t I = 0; I < FReports.size(); ++I)
        if (FReports[I].second == Item.ReportID()) {
            Row = static_cast<int>(I);
            break;
        }
    FReport->setCurrentIndex(Row);
    // The offset is kept as the More dialog's day even for daily or monthly schedules.
    FDay = Item.Offset();
    ApplyType();
}

void TCreateScheduleForm::SaveToItem(TGenericManagedItem& AItem) {
    auto& Item = dynamic_cast<TCommonScheduleItem&>(AItem);
    TGenericCreateDialogForm::SaveToItem(AItem);
    Item.SetTargetType(static_cast<TScheduleTargetType>(TypeIndex()));
    Item.SetFrequency(static_cast<TScheduleFrequency>(std::clamp(FFrequency->currentIndex(), 0, 3)));
    // An unset format is saved as CSV.
    Item.SetReportFormat(static_cast<TReportFormat>(std::clamp(FFormat->currentIndex(), 0, 1)));
    Item.SetTargetData(FTarget->text().toStdString());
    const int Report = FReport->currentIndex();
    // An out-of-range or empty report selection leaves the item's report ID unchanged.
    if (Report >= 0 && Report < static_cast<int>(FReports.size()))
        Item.SetReportID(FReports[static_cast<size_t>(Report)].second);
    // Kept also when the frequency does not use it.
    Item.SetOffset(FDay);
}
