/*
 * Process-wide registries for the pane: one tab factory, plus one handler and one enabler for each
 * pane command, each held in a function-local static so it exists on first use whatever the
 * start-up order. Setters replace an entry, and the getters return a reference to the stored
 * function, which is empty until set. CreatePaneTab falls back to a placeholder page when no
 * factory is set or the factory returns null.
 */
#include "GUIPaneTabs.h"

#include <QLabel>
#include <QVBoxLayout>
#include <array>

namespace {

// The page shown until the tab's own view is plugged in.
class TEmptyPaneTab : public TGUIPaneTab {
public:
    TEmptyPaneTab() : FPage(new QWidget) {
        auto* layout = new QVBoxLayout(FPage);
        auto* note = new QLabel("This view is not part of this build.", FPage);
        note->setAlignment(Qt::AlignCenter);
        note->setEnabled(false);
        layout->addWidget(note);
    }
    QWidget* Page() override { return FPage; }
    void Reload() override {}
    void Clear() override {}

private:
    QWidget* FPage;  // owned by the tab widget
};

TPaneTabFactory& Factory() {
    static TPaneTabFactory factory;
    return factory;
}

std::array<TPaneCommandHandler, PaneCommandCount>& Handlers() {
    static std::array<TPaneCommandHandler, PaneCommandCount> handlers;
    return handlers;
}

std::array<TPaneCommandEnabler, PaneCommandCount>& Enablers() {
    static std::array<TPaneCommandEnabler, PaneCommandCount> enablers;
    return enablers;
}

}  // namespace

void SetPaneTabFactory(TPaneTabFactory AFactory) { Factory() = std::move(AFactory); }

std::unique_ptr<TGUIPaneTab> CreatePaneTab(TPaneTabKind AKind, TGUIPaneForm& APane) {
    if (Factory())
        if (auto tab = Factory()(AKind, APane)) return tab;
    return std::make_unique<TEmptyPaneTab>();
}

// ACommand indexes the array directly, so it must be below PaneCommandCount.
void SetPaneCommandHandler(TPaneCommand ACommand, TPaneCommandHandler AHandler) {
    Handlers()[ACommand] = std::move(AHandler);
}

const TPaneCommandHandler& PaneCommandHandler(TPaneCommand ACommand) { return Handlers()[ACommand]; }

void SetPaneCommandEnabler(TPaneCommand ACommand, TPaneCommandEnabler AEnabler) {
    Enablers()[ACommand] = std::move(AEnabler);
}

const TPaneCommandEnabler& PaneCommandEnabler(TPaneCommand ACommand) { return Enablers()[ACommand]; }
