#include "PaneTab.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The page shown until the tab's own view is plugged in.
class TEmptyPaneTab : public TPaneTab {
public:
    TEmptyPaneTab() : FPage(new QWidget) {
        auto* Layout = new QVBoxLayout(FPage);
        auto* Note = new QLabel("This view is not part of this build.", FPage);
        Note->setAlignment(Qt::AlignCenter);
        Note->setEnabled(false);
        Layout->addWidget(Note);
    }
    QWidget* Page() override { return FPage; }
    void Reload() override {}
    void Clear() override {}

private:
    QWidget* FPage;  // owned by the tab widget
};

}  // namespace

std::unique_ptr<TPaneTab> CreateEmptyPaneTab() { return std::make_unique<TEmptyPaneTab>(); }
