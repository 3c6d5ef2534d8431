#pragma once
// Finding text in the History's document titles: the search itself and the
// small find dialog (search text and "Find Next", downwards only).
#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class THistoryModel;

// The first row after AAfter whose document title contains AText without
// regard to case; -1 when there is none or the text is empty.
int FindTitleRow(const THistoryModel& AModel, int AAfter, const std::string& AText);

// "Text "…" is not found".
std::string NotFoundText(const std::string& AText);

class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* AParent = nullptr);
    std::string Text() const;
    QLineEdit* Edit() const { return FEdit; }
    QPushButton* FindNextButton() const { return FFindNext; }

signals:
    void FindNext();

private:
    QLineEdit* FEdit;
    QPushButton* FFindNext;
};
