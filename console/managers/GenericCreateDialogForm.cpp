/*
 * Builds the shared add/edit dialog: the kind's group with type, description and name, a body
 * layout that descendants fill, and a More button that starts hidden. Descendant constructors call
 * Prepare, which connects the type box, sizes the groups and applies the type; ApplyType refreshes
 * the description and calls TypeChanged. InvokeCreateDialog loads the item, shows the dialog and
 * saves on OK, or, given Submit, saves and sends on each submission.
 */
#include "GenericCreateDialogForm.h"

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
#include "EditDialogSupport.h"

using namespace editform;

std::string DisplayName(const std::string& AName) { return AName.empty() ? "Unnamed" : AName; }

bool InvokeCreateDialog(TGenericCreateDialogForm& ADialog, TGenericManagedItem& AItem, TItemSubmit Submit) {
    ADialog.LoadFromItem(AItem);
    // The lambda holds references to the dialog and the item and saves the fields into the item
    // before each submission.
    if (Submit)
        ADialog.SetSubmit([&ADialog, &AItem, Submit](TBaseDialogForm::TReply Reply) {
            ADialog.SaveToItem(AItem);
            Submit(AItem, std::move(Reply));
        });
    // A session that closed while the dialog was open counts as Cancel even when exec reports
    // Accepted.
    if (ADialog.exec() != QDialog::Accepted || ADialog.SessionClosed()) return false;
    // Without Submit the item changes only here, so Cancel leaves it untouched.
    if (!Submit) ADialog.SaveToItem(AItem);
    return true;
}
TGenericCreateDialogForm::TGenericCreateDialogForm(QWidget* AParent, const char* ACaption, const char* AGroup,
                                                   const std::vector<std::string>& ATypes)
    : TBaseDialogForm(AParent) {
    setWindowTitle(ACaption);
    FGroup = new QGroupBox(AGroup, this);
    FForm = new QFormLayout(FGroup);
    FType = new QComboBox(FGroup);
    FType->setObjectName("Type");
    for (const std::string& T : ATypes) FType->addItem(Q(T));
    FForm->addRow("Type:", FType);
    FDescription = new QLabel(FGroup);
    FDescription->setObjectName("Description");
    FDescription->setWordWrap(true);
    // The empty label puts the description under the type box in the field column.
    FForm->addRow("", FDescription);
    FName = new QLineEdit(FGroup);
    FName->setObjectName("Name");
    FForm->addRow("Name (optional):", FName);
    ContentLayout()->addWidget(FGroup);
    FBody = new QVBoxLayout;
    ContentLayout()->addLayout(FBody);
    FMore = new QPushButton("&More", this);
    FMore->setObjectName("More");
    // Stays hidden until Prepare asks HasMore, because a virtual call in this constructor would
    // not reach a descendant's override.
    FMore->setVisible(false);
    auto* Row = new QHBoxLayout;
    Row->addWidget(FMore);
    Row->addStretch(1);
    ContentLayout()->addLayout(Row);
    connect(FMore, &QPushButton::clicked, this, [this] { ShowMore(); });
}

void TGenericCreateDialogForm::Prepare() {
    FMore->setVisible(HasMore());
    // A non-empty box with nothing chosen starts at the first type.
    if (FType->currentIndex() < 0 && FType->count() > 0) FType->setCurrentIndex(0);
    // Connected only now: the kind's texts exist once its constructor runs.
    connect(FType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ApplyType(); });
    // The dialog keeps one size whatever the type: each group is made as
    // large as it is for the type that needs the most room.
    const QList<QGroupBox*> Groups = findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    // Each size starts invalid, and expandedTo keeps the larger of each dimension, so (200,80) and
    // (180,120) give (200,120).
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
    // Restores the type chosen before the loop and applies it again, so the description and fields
    // match it.
    FType->setCurrentIndex(Chosen);
    ApplyType();
}

void TGenericCreateDialogForm::ApplyType() {
    FDescription->setText(Q(GetTypeInfo()));
    TypeChanged();
}

// Gives 0 while nothing is chosen (-1), so callers never get a negative index.
int TGenericCreateDialogForm::TypeIndex() const { return std::max(0, FType->currentIndex()); }

void TGenericCreateDialogForm::LoadFromItem(const TGenericManagedItem& AItem) {
    FName->setText(Q(AItem.ItemName()));
    // A long name shows from its start, not scrolled to its end.
    FName->setCursorPosition(0);
}

void TGenericCreateDialogForm::SaveToItem(TGenericManagedItem& AItem) {
    AItem.SetItemName(FName->text().toStdString());
}

// ValidateInput reports a failed check by throwing, and the message of any std::exception becomes
// the result.
std::string TGenericCreateDialogForm::CheckInput() {
    try {
        ValidateInput();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "";
}
