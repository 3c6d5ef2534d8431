#include "DateFilterPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>

// Lays out the period chooser, stretched across the row, next to text-only tool buttons for the
// Apply and Close actions; the owner connects the actions, and the panel starts hidden with zero
// margins so it sits flush in its row.
TDateFilterPanel::TDateFilterPanel(QWidget* AParent) : QWidget(AParent) {
    setObjectName("DateFilter");
    auto* Layout = new QHBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    FChooser = new TChoosePeriod(this);
    FApply = new QAction("&Apply", this);
    FClose = new QAction("&Close", this);
    Layout->addWidget(FChooser, 1);
    for (QAction* Action : {FApply, FClose}) {
        auto* Button = new QToolButton(this);
        Button->setDefaultAction(Action);
        Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Layout->addWidget(Button);
    }
    hide();
}
