#pragma once
// The sort modes dialog: the order in which both file lists are built (SortMode, SortDirection).
// It exchanges directly with the application: the buttons show the stored values when it
// opens; OK stores and writes each value that differs and, when anything was written, posts
// one UWM_REFRESH to the main window. Cancel and Esc change nothing.
//
// Error contract: nothing fails (profile writes are not checked). A stored SortMode outside
// the four buttons checks none of them and is kept unless the user picks one.
// Threads: user-interface thread only.

#include <QDialog>
#include <functional>

class QAbstractButton;
class QButtonGroup;
struct AppState;

class CSortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Sort modes";
    // The program's help context of the dialog (the base of dialog contexts plus its number).
    static constexpr int kHelpContext = 0x20000 + 12110;
    static constexpr int kHelpButton = 57670;

    // `showHelp` is called with kHelpContext by the Help button (nothing happens when empty).
    CSortDlg(AppState& app, std::function<void(int)> showHelp = {}, QWidget* parent = nullptr);

    // The button of a control number (8288 to 8293, 1 OK, 2 Cancel, 57670 Help), or null.
    QAbstractButton* Button(int control) const;

    void accept() override;

private:
    void BuildControls();

    AppState& app_;
    std::function<void(int)> showHelp_;
    QButtonGroup* mode_ = nullptr;
    QButtonGroup* direction_ = nullptr;
};

// Command 2080: runs the dialog modally; answers whether anything was stored.
bool RunSortDialog(AppState& app, QWidget* parent, std::function<void(int)> showHelp = {});
