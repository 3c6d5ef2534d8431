#pragma once
// The console's main window: a multi-document frame with one server pane per
// open connection, the menu bar merged with the active pane's menus, a
// toolbar whose buttons share the active pane's commands, a status bar, and
// the connections remembered between runs.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnParams.h"
#include "PaneForm.h"
#include "PasswordStore.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolButton;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The design client size of the window.
    static constexpr int DesignWidth = 677;
    static constexpr int DesignHeight = 431;
    // The size of the window on a first start (no bounds saved yet) on a
    // screen whose available area is Screen.
    static QSize FirstWindowSize(const QSize& Screen);

    // Every pane opened is built from PaneSetup.
    explicit TMainForm(TPaneSetup PaneSetup, std::unique_ptr<TPasswordStore> APasswords = nullptr,
                       QWidget* AParent = nullptr);
    ~TMainForm() override;

    // Shows the window in the state the settings asked for (normal or maximised).
    void ShowAsSaved();

    void OpenConnection(const TConnParams& AParams);
    // The connection named on the command line, opened after the remembered
    // ones; on a first start (no connections remembered yet) it replaces the
    // default "localhost" instead of coming on top of it.
    void OpenAtStart(const TConnParams& Params);
    void RememberConnections();
    void LoadWindowSettings();
    void SaveWindowSettings();

    // The panes in the order of the window list; the active one (none while
    // no pane is open).
    std::vector<TPaneForm*> Panes() const;
    TPaneForm* ActivePane() const;
    QMdiArea* MdiArea() const { return FMdi; }
    const TConnParamsList& Servers() const { return FServers; }
    const std::vector<std::string>& MRUServers() const { return FMRUServers; }
    // The toolbar button of a caption ("&Add Printer..."); null when none.
    QToolButton* ToolButton(const QString& ACaption) const;
    QLabel* StatusPanel(int AIndex) const { return FStatus[static_cast<size_t>(AIndex)]; }
    int SavedState() const { return FSavedState; }
    // What the panes opened from now on are built from.
    TPaneSetup& PaneSetup() { return FPaneSetup; }

    // Whether the local service's unit is active (systemctl by default);
    // tests replace it. Opening "localhost" warns only when the unit is not
    // active and nothing answers on the intercom port.
    static void SetLocalUnitCheck(std::function<bool()> Check);

    QAction* ActionConnect;
    QAction* ActionExit;
    QAction* ActionAbout;
    QAction* ActionHelp;
    QAction* ActionWebSite;
    QAction* ActionWindowClose;
    QAction* ActionMinimizeAll;
    QAction* ActionArrange;
    QAction* ActionCascade;
    QAction* ActionTileHorizontally;
    QAction* ActionTileVertically;

public slots:
    void OpenSavedConnections();
    void UpdatePaneState();
    void UpdateStatusBar();
    void ConnectToServer();
    void ShowAbout();
    void ShowManual();

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void RebuildMenuBar(TPaneForm* APane);
    void BindToolBar(TPaneForm* APane);
    void FillWindowMenu();
    void TileWindows(bool AHorizontally);
    void ArrangeMinimised();
    void PostPaneStateChanged();

    TPaneSetup FPaneSetup;
    QMdiArea* FMdi;
    TConnParamsList FServers;
    bool FServersDefaulted = false;  // no list in the settings: the default one
    std::vector<std::string> FMRUServers;
    std::unique_ptr<TPasswordStore> FPasswords;
    int FSavedState = 0;
    QMenu* FFileMenu;
    QMenu* FWindowMenu;
    QMenu* FHelpMenu;
    struct TToolButton {
        QString Caption;
        QString Icon;
        std::function<QAction*(TPaneForm&)> Action;
        QToolButton* Button;
    };
    std::vector<TToolButton> FToolButtons;
    std::array<QLabel*, 5> FStatus{};
    QPointer<TPaneForm> FBoundPane;
};
