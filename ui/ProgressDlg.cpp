/*
 * Shows a running operation's progress in a small window and carries text from worker threads to
 * it. Workers call the relay, which stores each text under a mutex and has the user-interface
 * thread take it out again. A count is held back for a time window, while other texts are passed
 * on without a timer. The dialog is looked up when a request is carried out, not when it is made,
 * so a late one reaches the dialog attached by then or is dropped. Closing has two paths, since
 * the cancel question can still be open when the work ends.
 */
#include "ui/ProgressDlg.h"

#include "core/KestrinApp.h"
#include "engine/KesMiscOps.h"
#include "engine/ScanContext.h"
#include "resources/Images.h"
#include "workers/AppContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// The dialog's layout in dialog units (a quarter of the font's average character width
// across, an eighth of its height down), so that it grows with the desktop's font.
constexpr int kWidthUnits = 200;
constexpr int kHeightUnits = 90;
constexpr int kLogoWidthUnits = 21;
constexpr int kLogoHeightUnits = 20;

// Integer arithmetic, rounded down. With an average character width of 8 and a height of 16, the
// dialog's 200 by 90 units become 400 by 180 pixels.
QSize DialogUnits(const QFontMetrics& metrics, int across, int down) {
    return {across * metrics.averageCharWidth() / 4, down * metrics.height() / 8};
}

} // namespace

// The images live in a static array here, while the flags saying which are drawn live in the
// application state; the two must agree, since a set flag returns the stored image unchecked. An
// index past the last frame wraps round.
const QImage& LogoFrame(AppState& app, int index) {
    static std::array<QImage, res::kLogoFrameCount> frames;
    const auto slot = static_cast<std::size_t>(index) % frames.size();
    if (!app.LogoFrameLoaded[slot]) {
        constexpr int kEdge = 32;
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        // Drawn at device resolution: with a ratio of 1.5 the frame has 48 pixels a side, and the
        // ratio set on the image makes it paint as 32 logical units, sharp rather than scaled up.
        frames[slot] = res::DrawLogoFrame(static_cast<int>(slot), qRound(kEdge * ratio));
        frames[slot].setDevicePixelRatio(ratio);
        app.LogoFrameLoaded[slot] = true;
    }
    return frames[slot];
}

// Paints the frame that the dialog's counter points at and keeps no state of its own, so an
// update() after the counter moves is enough to animate it.
class CProgressDlg::LogoView : public QWidget {
public:
    LogoView(CProgressDlg& dialog, QSize size) : QWidget(&dialog), dialog_(dialog) {
        setFixedSize(size);
        // Without the opaque attribute Qt clears the background before each paint, so the previous
        // frame does not show through around or under the new one.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QImage& frame = LogoFrame(dialog_.app_, dialog_.frameIndex_);
        const QSizeF shown = frame.deviceIndependentSize();
        // Centred in logical units, as the pixel size would be off on a scaled display. A view 42
        // wide and a frame 32 wide give a left margin of 5.
        const QPointF origin((width() - shown.width()) / 2, (height() - shown.height()) / 2);
        painter.drawImage(origin, frame);
    }

private:
    CProgressDlg& dialog_;
};

CProgressDlg::CProgressDlg(CKestrinApp& app, QWidget* parent) : QDialog(parent), app_(app) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(false);
    const QFontMetrics metrics(font());
    auto* layout = new QVBoxLayout(this);
    logo_ = new LogoView(*this, DialogUnits(metrics, kLogoWidthUnits, kLogoHeightUnits));
    layout->addWidget(logo_, 0, Qt::AlignHCenter);
    for (int index = 0; index < engine::kProgressLines; ++index) {
        QLabel*& line = lines_[index];
        line = new QLabel(this);
        line->setObjectName(QStringLiteral("ProgressLine%1").arg(index));
        line->setAlignment(Qt::AlignCenter);
        line->setTextFormat(Qt::PlainText);
        // A long path must not widen the dialog: the text is cut at the dialog's edge.
        line->setMinimumWidth(1);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(line);
    }
    SetLine(engine::ProgressLine::First, QString::fromLatin1(kInitialText));
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setDefault(true);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &CProgressDlg::OnCancel);
    // The larger of the two sizes wins in each direction, so a font or style that needs more room
    // than the dialog units give does not clip the button or the lines.
    setFixedSize(DialogUnits(metrics, kWidthUnits, kHeightUnits).expandedTo(sizeHint()));

    connect(&timer_, &QTimer::timeout, this, [this] {
        frameIndex_ = (frameIndex_ + 1) % res::kLogoFrameCount;
        logo_->update();
    });
    timer_.start(kTimerMilliseconds);
}

// Also covers a dialog deleted without Dismiss, for example by its parent. After Dismiss both
// calls have nothing left to do.
CProgressDlg::~CProgressDlg() {
    timer_.stop();
    TheProgressRelay().Detach(this);
}

// Keeps the full text for Line() and gives the label a version that may be shortened. The cut uses
// the label's width at the time of the call.
void CProgressDlg::SetLine(engine::ProgressLine line, const QString& text) {
    const int index = static_cast<int>(line);
    texts_[index] = text;
    QLabel* label = lines_[index];
    // The item's name is cut in its middle, so that its end, the file's own name, shows.
    label->setText(
        line == engine::ProgressLine::Current
            ? label->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(label->width(), 1))
            : text);
}

QString CProgressDlg::Line(engine::ProgressLine line) const {
    return texts_[static_cast<int>(line)];
}

// Safe to call twice; the second call returns at once. Detaching comes first, so texts still
// queued no longer reach this dialog while it waits to be deleted.
void CProgressDlg::Dismiss() {
    if (dismissed_) {
        return;
    }
    dismissed_ = true;
    TheProgressRelay().Detach(this);
    timer_.stop();
    hide();
    // With the question open, OnCancel is still on the stack and will touch members when it
    // returns, so the deletion is left to it.
    if (!asking_) {
        deleteLater();
    }
}

// The question runs a nested event loop, in which Escape or Dismiss can arrive. The asking_ flag
// stops a second question and tells Dismiss to leave the deletion to this method.
void CProgressDlg::OnCancel() {
    if (asking_ || dismissed_) {
        return;
    }
    const engine::OperationContext context = workers::MakeOperationContext(app_);
    asking_ = true;
    const bool cancelled = CKesMiscOps::ConfirmCancel(context);
    asking_ = false;
    if (dismissed_) {
        // The work ended while the question was open: the dialog goes now that it is unused.
        deleteLater();
        return;
    }
    if (cancelled) {
        cancel_->setEnabled(false);
    }
}

// The base class's reject is not called, as it would hide the dialog while the operation goes on.
// Escape therefore only asks the question.
void CProgressDlg::reject() {
    OnCancel();
}

void ProgressRelay::Attach(CProgressDlg* dialog) {
    current_ = dialog;
}

// Compares first, because a dismissed dialog is destroyed later, when a new one may already be
// attached; its late call must not cut off the successor.
void ProgressRelay::Detach(CProgressDlg* dialog) {
    if (current_ == dialog) {
        current_ = nullptr;
    }
}

// Runs the action directly on the user-interface thread and queues it from any other. Either way
// the dialog is fetched inside apply, so one that closes in between is not touched.
template <typename Action> void ProgressRelay::OnUiThread(Action action) {
    QCoreApplication* qtApp = QCoreApplication::instance();
    if (qtApp == nullptr) {
        return;
    }
    auto apply = [this, action = std::move(action)] {
        if (CProgressDlg* dialog = current_.data()) {
            action(*dialog);
        }
    };
    if (QThread::currentThread() == qtApp->thread()) {
        apply();
    } else {
        QMetaObject::invokeMethod(qtApp, std::move(apply), Qt::QueuedConnection);
    }
}

// Sorts a text into one of three cases under the lock, then starts delivery after releasing it. A
// text that finds a delivery already pending just replaces the stored one and returns, so a
// thousand quick counts cost one queued call.
void ProgressRelay::SetText(engine::ProgressLine line, std::string text) {
    QCoreApplication* qtApp = QCoreApplication::instance();
    if (qtApp == nullptr) {
        return;
    }
    const bool onUiThread = QThread::currentThread() == qtApp->thread();
    // The item at work comes from a tally that sends it at most once per count window,
    // with the count just before it: it goes at once and takes the waiting count along.
    const bool isItem = line == engine::ProgressLine::Current;
    const bool isCount = line == engine::ProgressLine::Second && !text.empty();
    {
        std::lock_guard lock(mutex_);
        if (isItem) {
            urgent_[static_cast<int>(line)] = std::move(text);
            if (!onUiThread) {
                if (urgentQueued_) {
                    return;
                }
                urgentQueued_ = true;
            }
        } else if (isCount) {
            counts_[static_cast<int>(line)] = std::move(text);
            if (countScheduled_) {
                return;
            }
            countScheduled_ = true;
        } else {
            urgent_[static_cast<int>(line)] = std::move(text);
            // Only the texts are dropped here, while countScheduled_ stays set: the pending
            // delivery still comes, and shows a newer count if one has arrived or else nothing.
            for (std::optional<std::string>& count : counts_) {
                count.reset();
            }
            // On the user-interface thread the text shows at once, whatever a worker queued.
            if (!onUiThread) {
                if (urgentQueued_) {
                    return;
                }
                urgentQueued_ = true;
            }
        }
    }
    if (isItem && onUiThread) {
        ApplyUrgentTexts();
    } else if (isItem) {
        QMetaObject::invokeMethod(
            qtApp, [this] { ApplyUrgentTexts(); }, Qt::QueuedConnection);
    } else if (onUiThread && isCount) {
        // ScheduleCount and ApplyCount read or write lastCount_ without the lock, so they must run
        // on the user-interface thread; workers reach them through the queue.
        ScheduleCount();
    } else if (onUiThread) {
        ApplyUrgentTexts();
    } else if (isCount) {
        QMetaObject::invokeMethod(
            qtApp, [this] { ScheduleCount(); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            qtApp, [this] { ApplyUrgentTexts(); }, Qt::QueuedConnection);
    }
}

// Empties the slots under the lock and sets the labels after it, so workers are not held up by
// layout. The flag is cleared together with the slots: a text stored later queues a new call. A
// call that finds the slots empty sets no urgent line.
void ProgressRelay::ApplyUrgentTexts() {
    std::optional<std::string> texts[engine::kProgressLines];
    {
        std::lock_guard lock(mutex_);
        for (int line = 0; line < engine::kProgressLines; ++line) {
            texts[line] = std::exchange(urgent_[line], std::nullopt);
        }
        urgentQueued_ = false;
    }
    CProgressDlg* dialog = current_.data();
    if (dialog == nullptr) {
        return;
    }
    for (int line = 0; line < engine::kProgressLines; ++line) {
        if (texts[line]) {
            dialog->SetLine(static_cast<engine::ProgressLine>(line),
                            QString::fromStdString(*texts[line]));
        }
    }
    // A busy event queue can hold the count's timer back for long: a count that waits past
    // its window goes with these texts.
    if (std::chrono::steady_clock::now() - lastCount_ >=
        std::chrono::milliseconds(kCountMilliseconds)) {
        ApplyCount();
    }
}

void ProgressRelay::ScheduleCount() {
    const auto window = std::chrono::milliseconds(kCountMilliseconds);
    const auto elapsed = std::chrono::steady_clock::now() - lastCount_;
    if (elapsed >= window) {
        ApplyCount();
        return;
    }
    // Rounded up so that the timer does not fire inside the window: if 30.4 ms have passed, 69.6
    // remain and the timer gets 70.
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(window - elapsed);
    QTimer::singleShot(rest, QCoreApplication::instance(), [this] { ApplyCount(); });
}

// May run from the timer, from ScheduleCount or along with urgent texts. Whichever comes first
// takes the count, and the others find the slot empty.
void ProgressRelay::ApplyCount() {
    std::optional<std::string> texts[engine::kProgressLines];
    {
        std::lock_guard lock(mutex_);
        for (int line = 0; line < engine::kProgressLines; ++line) {
            texts[line] = std::exchange(counts_[line], std::nullopt);
        }
        countScheduled_ = false;
    }
    CProgressDlg* dialog = current_.data();
    if (dialog == nullptr) {
        return;
    }
    for (int line = 0; line < engine::kProgressLines; ++line) {
        if (texts[line]) {
            // The window starts anew only when a count is really shown; an empty run or one
            // without a dialog leaves the time as it was.
            lastCount_ = std::chrono::steady_clock::now();
            dialog->SetLine(static_cast<engine::ProgressLine>(line),
                            QString::fromStdString(*texts[line]));
        }
    }
}

void ProgressRelay::Hide() {
    OnUiThread([](CProgressDlg& dialog) { dialog.hide(); });
}

void ProgressRelay::Show() {
    OnUiThread([](CProgressDlg& dialog) { dialog.show(); });
}

ProgressRelay& TheProgressRelay() {
    // Never destroyed: a worker that outlives the window may still hold it.
    static auto* relay = new ProgressRelay;
    return *relay;
}
