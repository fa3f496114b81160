#pragma once
// The static 2 x 2 splitter of the main window: row 0 holds the two drive trees, row 1 the two
// file lists; column 0 is the Left side, column 1 the Right side. Both rows share the column
// widths (each column is one vertical splitter) and both columns share the row heights (the
// two vertical splitters are kept in step). Panes are found by their coordinates.
//
// User-interface thread only; nothing here fails.

#include <QSplitter>
#include <array>

class CKesSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CKesSplitterWnd(QWidget* parent = nullptr);

    // Places `pane` at (row, column); the splitter takes ownership.
    void SetPane(int row, int column, QWidget* pane);
    QWidget* Pane(int row, int column) const;

    int ColumnWidth(int column) const;
    int RowHeight(int row) const;

    // The stored width of column 0 and height of row 0, applied at the next layout (the first
    // time the splitter has its size); -1 takes half the width, a quarter of the height.
    void SetInitialSizes(int leftPaneWidth, int drivePaneHeight);
    // The sizes that a value of -1 stands for, for a client area of `width` x `height`.
    static int DefaultPaneWidth(int width) { return width / 2; }
    static int DefaultPaneHeight(int height) { return height / 4; }

    // Views > Split: the bars move by the keyboard until Enter (keep) or Esc (back to where
    // they were): Left and Right move the column bar, Up and Down the row bar, kKeyStep pixels
    // a press (one with Ctrl). A mouse press also ends the mode and keeps the bars.
    static constexpr int kKeyStep = 8;
    void StartKeyboardMove();
    bool IsMovingByKeyboard() const { return keyboardMove_; }
    // The bars' positions: the width of column 0 and the height of row 0.
    void MoveBars(int column0Width, int row0Height);

signals:
    // After every layout or move of the bars: the current width of column 0.
    void column0WidthChanged(int width);
    void keyboardMoveChanged(bool moving);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyPendingSizes();
    void FollowRows(QSplitter* moved);
    bool MoveByKey(int key, Qt::KeyboardModifiers modifiers);
    void EndKeyboardMove(bool keep);

    bool keyboardMove_ = false;
    int startWidth_ = 0;
    int startHeight_ = 0;

    std::array<QSplitter*, 2> columns_{};
    int pendingWidth_ = -1;
    int pendingHeight_ = -1;
    bool sizesPending_ = false;
    bool followingRows_ = false;
};
