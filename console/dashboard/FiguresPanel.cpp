/*
 * Shows the figures as caption-and-text rows of a form layout, each caption written with a
 * trailing colon. Show keeps the existing rows and only swaps their texts when the captions match
 * what is shown; otherwise it rebuilds every row. Shown reads the rows back and drops the colon
 * again, so it returns what Show was given.
 */
#include "FiguresPanel.h"

#include <QFormLayout>
#include <QLabel>

TFiguresPanel::TFiguresPanel(const QString& Title, QWidget* Parent) : QGroupBox(Title, Parent) {
    FLayout = new QFormLayout(this);
    FLayout->setLabelAlignment(Qt::AlignLeft);
}

void TFiguresPanel::Show(const std::vector<std::pair<std::string, std::string>>& Figures) {
    // The same captions again: only the texts change (no new layout of the dashboard).
    if (Shown().size() == Figures.size() && FLayout->rowCount() == int(Figures.size())) {
        bool Same = true;
        for (int Row = 0; Row < FLayout->rowCount() && Same; ++Row) {
            auto* Caption = qobject_cast<QLabel*>(FLayout->itemAt(Row, QFormLayout::LabelRole)->widget());
            // Compared with the colon Show appended, since that is how the captions sit in the
            // layout.
            Same = Caption && Caption->text() == QString::fromStdString(Figures[size_t(Row)].first + ":");
        }
        if (Same) {
            for (int Row = 0; Row < FLayout->rowCount(); ++Row)
                qobject_cast<QLabel*>(FLayout->itemAt(Row, QFormLayout::FieldRole)->widget())
                    ->setText(QString::fromStdString(Figures[size_t(Row)].second));
            return;
        }
    }
    while (FLayout->rowCount() > 0) FLayout->removeRow(0);
    for (const auto& [Caption, Text] : Figures) {
        auto* Value = new QLabel(QString::fromStdString(Text), this);
        // Lets the user select and copy a figure's text.
        Value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        FLayout->addRow(QString::fromStdString(Caption + ":"), Value);
    }
}

std::vector<std::pair<std::string, std::string>> TFiguresPanel::Shown() const {
    std::vector<std::pair<std::string, std::string>> Figures;
    for (int Row = 0; Row < FLayout->rowCount(); ++Row) {
        auto* Caption = qobject_cast<QLabel*>(FLayout->itemAt(Row, QFormLayout::LabelRole)->widget());
        auto* Value = qobject_cast<QLabel*>(FLayout->itemAt(Row, QFormLayout::FieldRole)->widget());
        if (!Caption || !Value) continue;
        QString Name = Caption->text();
        // Drops the colon Show appended to each caption.
        Name.chop(1);
        Figures.emplace_back(Name.toStdString(), Value->text().toStdString());
    }
    return Figures;
}
