#pragma once
// The progress dialog: modeless, shown while an operation runs (the frame creates it when the
// busy count rises from 0 and dismisses it when the count returns to 0). It animates the logo,
// shows the text lines that the workers set (the phase, a count, and the item at work, which
// is cut in its middle to fit), and offers Cancel, which asks the cancel confirmation.
//
// Workers never see the dialog itself: they see ProgressRelay(), a sink that lives until the
// process ends and hands every request to the user-interface thread, where it reaches the
// dialog shown at that moment or is dropped when there is none. The frame points
// AppState::ProgressDialog at the relay while a dialog is shown and at null otherwise.
//
// Threads: CProgressDlg and LogoFrame on the user-interface thread only; the relay's
// ProgressSink functions from any thread. Nothing here fails.

#include "engine/ProgressSink.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

class CKestrinApp;
struct AppState;
class QLabel;
class QPushButton;

// One of the logo's four animation frames, drawn on first use and kept until exit (the
// application's LogoFrameLoaded flags say which are drawn).
const QImage& LogoFrame(AppState& app, int index);

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimerMilliseconds = 200;
    static constexpr const char* kCaption = "Kestrin working...";
    static constexpr const char* kInitialText = "Working...";

    CProgressDlg(CKestrinApp& app, QWidget* parent);
    ~CProgressDlg() override;

    void SetLine(engine::ProgressLine line, const QString& text);
    QString Line(engine::ProgressLine line) const;
    int FrameIndex() const { return frameIndex_; }
    QPushButton* CancelButton() const { return cancel_; }

    // Ends the dialog: hidden at once, freed once no question of its own is open (a busy end
    // may arrive while the cancel confirmation's message box runs its event loop).
    void Dismiss();

    // What the Cancel button does (also the Escape key).
    void OnCancel();

protected:
    void reject() override;

private:
    class LogoView;

    CKestrinApp& app_;
    LogoView* logo_ = nullptr;
    QLabel* lines_[engine::kProgressLines] = {};
    QString texts_[engine::kProgressLines]; // as set, before the item's line is cut to fit
    QPushButton* cancel_ = nullptr;
    QTimer timer_;
    int frameIndex_ = 0;
    bool asking_ = false;
    bool dismissed_ = false;
};

// The sink that workers see; attached to the dialog shown at the moment (UI thread).
class ProgressRelay final : public engine::ProgressSink {
public:
    void Attach(CProgressDlg* dialog);
    void Detach(CProgressDlg* dialog);
    CProgressDlg* Current() const { return current_; }

    void SetText(engine::ProgressLine line, std::string text) override;
    void Hide() override;
    void Show() override;

    // A count on the second line reaches the dialog at most this often: the latest count at
    // the end of each such window, or with the next item on the third line (whose sender
    // sends it no more often than this) once the window has passed.
    static constexpr int kCountMilliseconds = 100;

private:
    template <typename Action> void OnUiThread(Action action);
    void ApplyUrgentTexts();
    void ScheduleCount();
    void ApplyCount();

    QPointer<CProgressDlg> current_;
    // Workers set texts far faster than anyone reads them (a count per few dozen entries of a
    // scan, from many threads): the user-interface thread lays out at most one count per
    // window and never works through a backlog. A first line, and a line emptied, go at once
    // and drop the counts still waiting, which belong to the work before them.
    std::mutex mutex_;
    std::optional<std::string> urgent_[engine::kProgressLines];
    std::optional<std::string> counts_[engine::kProgressLines]; // the second line's
    bool urgentQueued_ = false;
    bool countScheduled_ = false;
    std::chrono::steady_clock::time_point lastCount_{};
};

ProgressRelay& TheProgressRelay();
