#include "DateFilterPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>

TDateFilterPanel::TDateFilterPanel(QWidget* AParent) : QWidget(AParent) {
    setObjectName("DateFilter");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FChooser = new TChoosePeriod(this);
    FApply = new QAction("&Apply", this);
    FClose = new QAction("&Close", this);
    layout->addWidget(FChooser, 1);
    for (QAction* action : {FApply, FClose}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        layout->addWidget(button);
    }
    hide();
}
