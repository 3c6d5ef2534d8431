#pragma once
// The pane's date-filter panel: the period chooser with "&Apply" and
// "&Close" buttons. Hidden until the filter is switched on (or restored).
#include <QWidget>

#include "ChoosePeriod.h"

class QAction;

class TDateFilterPanel : public QWidget {
    Q_OBJECT

public:
    explicit TDateFilterPanel(QWidget* AParent = nullptr);

    TChoosePeriod* Chooser() const { return FChooser; }
    QAction* ActionApply() const { return FApply; }
    QAction* ActionClose() const { return FClose; }

private:
    TChoosePeriod* FChooser;
    QAction* FApply;
    QAction* FClose;
};
