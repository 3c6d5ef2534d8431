#pragma once
// The paper and environment figures of the dashboard: a caption and a text
// per line, as the figures' model gives them.
#include <QGroupBox>
#include <string>
#include <utility>
#include <vector>

class QFormLayout;

class TFiguresPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TFiguresPanel(const QString& Title, QWidget* Parent = nullptr);
    void Show(const std::vector<std::pair<std::string, std::string>>& Figures);
    // The figures shown, caption and text.
    std::vector<std::pair<std::string, std::string>> Shown() const;

private:
    QFormLayout* FLayout;
};
