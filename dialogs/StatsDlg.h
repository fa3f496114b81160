#pragma once
// The statistics window: for each side the files it holds, the bytes marked, the bytes it
// holds and the free space of its volume; the file pairs the byte check could not compare by
// content (a snapshot's line without a hash); and how often the program has been used.
// Modeless; it registers itself as AppState::StatsWnd and StatsDialog. Whoever changes a
// counter asks it to repaint (platform::InvalidateWindow(app.StatsWnd)); the paint then
// rewrites only the fields whose numbers changed. The free space is read once, at opening.
// Closing (the Close button or Esc) stores its position as StatsX / StatsY and frees the window;
// a window freed with its parent (the main window's close) stores nothing.
//
// Error contract: a free space that cannot be told is reported as a warning (ReportEvent,
// source "StatsDlg") and shown as "Unknown"; the window still opens. Nothing else fails.
// Threads: user-interface thread only; workers only invalidate its window handle.

#include "platform/Window.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <map>

class CKestrinApp;
class QLabel;

class CStatsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Statistics";
    // The fields, by their numbers.
    static constexpr int kUsageLine = 10010;
    static constexpr int kLeftFree = 10020;
    static constexpr int kLeftDirectory = 10022;
    static constexpr int kLeftMarked = 10024;
    static constexpr int kLeftFiles = 10026;
    static constexpr int kRightFree = 10040;
    static constexpr int kRightDirectory = 10042;
    static constexpr int kRightMarked = 10044;
    static constexpr int kRightFiles = 10046;
    // The rows of the lists whose names are spelled otherwise, and the folder rows that hold
    // differences: the same on both sides, since the rows are pairs.
    static constexpr int kLeftNameRows = 10028;
    static constexpr int kRightNameRows = 10048;
    static constexpr int kLeftInsideRows = 10030;
    static constexpr int kRightInsideRows = 10050;
    // The file pairs of the last fill that the byte check could not compare by content.
    static constexpr int kNotComparedByContent = 10052;

    // Builds the window, reads the free space, takes the stored position and registers the
    // window in `app`. Shown by the caller.
    CStatsDlg(CKestrinApp& app, QWidget* parent = nullptr);
    ~CStatsDlg() override;

    QString FieldText(int control) const;
    // How many times a field's text has been set since the window opened (the free-space
    // fields once; a number field once per change of its counter).
    int FieldWrites(int control) const;
    platform::WindowHandle handle() const { return handle_; }

    // Compares the counters with the numbers shown and rewrites the fields that changed.
    // The paint runs it; callable directly.
    void UpdateChangedFields();

    // Close and Esc: the position is stored, the window freed.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void ShowFreeSpace();
    void MoveToStoredPosition();
    void SetField(int control, const QString& text);

    CKestrinApp& app_;
    platform::WindowHandle handle_;
    std::map<int, QLabel*> fields_;
    std::map<int, int> writes_;
    // The numbers last shown: left and right files, marked bytes, directory bytes, name rows,
    // inside rows; then the usage and operations counters; the pairs not compared by content.
    // -1 until the first paint shows them.
    std::array<std::int64_t, 13> shown_;
};

// Command 8036: opens another statistics window beside `parent` (the main window), which then
// is the one in app.StatsDialog.
CStatsDlg* OpenStatsDialog(CKestrinApp& app, QWidget* parent);
