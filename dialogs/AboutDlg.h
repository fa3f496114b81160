#pragma once
// The About box, which is also the start-up logo: the program's icon, the kestrel logo in four
// animation frames, and the product name, version, description, copyright and company from
// the program's version resource. As the logo (AppState::LogoTimeLeft above 0) it counts the
// time down by its 200-millisecond ticks and closes itself when it runs out; as the About box
// it stays until OK. The current frame is kept for the whole run, so each opening carries on
// the wing beat where the last one left it.
//
// Error contract: a tick timer that cannot be started is reported with ReportEvent (an
// Error); the box then shows a still logo and closes only with OK. Version strings that are
// missing leave the template texts ("ProductName", "0.0.0.0", ...). Nothing throws.
// Threads: user-interface thread only.

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <functional>

struct AppState;
class QLabel;

// One of the four logo frames, by index 0 to 3. The frame passes the progress dialog's
// LogoFrame (ui/ProgressDlg.h), so that both dialogs draw each frame once for the whole run.
using LogoFrameSource = std::function<const QImage&(int index)>;

// The program's own icon: a hovering kestrel on a sky-blue tile, from 16 to 64 pixels.
const QIcon& ProgramIcon();

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Product Information";
    static constexpr int kTickMilliseconds = 200;
    static constexpr int kFrameCount = 4;
    // The controls of the box, by their numbers.
    static constexpr int kIcon = 128;
    static constexpr int kProductName = 10000;
    static constexpr int kFileDescription = 10001;
    static constexpr int kLegalCopyright = 10002;
    static constexpr int kCompanyName = 10003;
    static constexpr int kVersion = 10004;

    CAboutDlg(AppState& app, LogoFrameSource frames, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // The text and font of one of the five text fields (empty for another number).
    QString FieldText(int control) const;
    QFont FieldFont(int control) const;
    // Whether the tick timer runs.
    bool Animating() const { return timerId_ != 0; }
    // The logo frame shown now, shared by every opening.
    static int CurrentFrame();

    // OK: the logo's time is over (LogoTimeLeft 0), the timer stops, the box closes.
    void accept() override;
    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    class LogoView;

    void BuildControls();
    void ShowVersionStrings();
    void StartTicks();
    void StopTicks();

    AppState& app_;
    LogoFrameSource frames_;
    LogoView* logo_ = nullptr;
    QLabel* fields_[5] = {};
    int timerId_ = 0;
};

// Command 57664: runs the About box modally with the progress dialog hidden meanwhile. The
// box is freed even when `parent` goes while it is open (a close request under the box's own
// event loop); the caller must not rely on `parent` still existing when this returns.
void RunAboutBox(AppState& app, const LogoFrameSource& frames, QWidget* parent);

// UWM_SHOW_LOGO: runs the About command as the start-up logo when LogoTimeLeft is not 0 and
// DisplayLogo is on; LogoTimeLeft is -1 afterwards either way.
void HandleShowLogo(AppState& app, const std::function<void()>& runAboutCommand);
