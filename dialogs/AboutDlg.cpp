/*
 * Shows the modal about box with the program's version strings and an animated logo, and draws the
 * program's icon in code. The constructor builds the labels, fills them from the version resource
 * and starts a timer; each tick moves a frame number shared by all openings and repaints the logo.
 * AppState::LogoTimeLeft links the box to start-up: while it is above zero the ticks count it down
 * and close the box by themselves, otherwise the box waits for the user. HandleShowLogo decides
 * whether the start-up showing happens, and RunAboutBox owns the box and hides any progress window
 * meanwhile.
 */
#include "dialogs/AboutDlg.h"

#include "engine/ProgressSink.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/SystemInfo.h"
#include "state/AppState.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>
#include <array>
#include <string>
#include <string_view>

namespace {

// Sizes in dialog units, not pixels. DialogUnits converts them, so the box grows with its font.
constexpr int kWidthUnits = 212;
constexpr int kHeightUnits = 122;
constexpr int kLogoWidthUnits = 21;
constexpr int kLogoHeightUnits = 20;

// The frame shown now, kept from one opening of the box to the next.
int g_currentFrame = 0;

// One unit is a quarter of the average character width across and an eighth of the font height
// down. Multiplying before dividing keeps the rounding loss below one pixel: 21 units at a width
// of 7 give 147 / 4 = 36, where 7 / 4 first would give only 21.
QSize DialogUnits(const QFontMetrics& metrics, int across, int down) {
    return {across * metrics.averageCharWidth() / 4, down * metrics.height() / 8};
}

// templateText has two uses: it is the label's first text and, except for the version line, the
// name under which ShowVersionStrings looks up the value.
struct TextField {
    int control;
    const char* templateText;
    bool bold;
};

// In the order in which the version strings are looked up; the version line last.
constexpr std::array<TextField, 5> kTextFields = {{
    {CAboutDlg::kProductName, "ProductName", true},
    {CAboutDlg::kFileDescription, "FileDescription", true},
    {CAboutDlg::kLegalCopyright, "LegalCopyright", false},
    {CAboutDlg::kCompanyName, "CompanyName", false},
    {CAboutDlg::kVersion, "0.0.0.0", false},
}};

// The value of a named string of the version resource; empty for an unknown name.
std::string VersionString(const platform::VersionInfo& info, std::string_view name) {
    // Holds pointers into info, so only the string that matches is copied.
    const std::array<std::pair<std::string_view, const std::string*>, 8> strings = {{
        {"CompanyName", &info.companyName},
        {"FileDescription", &info.fileDescription},
        {"FileVersion", &info.fileVersionText},
        {"InternalName", &info.internalName},
        {"LegalCopyright", &info.legalCopyright},
        {"OriginalFilename", &info.originalFilename},
        {"ProductName", &info.productName},
        {"ProductVersion", &info.productVersionText},
    }};
    for (const auto& [key, value] : strings) {
        if (key == name) {
            return *value;
        }
    }
    // A known name with an empty value gives the same result as an unknown one; the caller treats
    // both alike.
    return {};
}

// The bird seen from below while it hovers: spread wings, fanned tail, in a 64-unit square.
QPainterPath KestrelSilhouette() {
    QPainterPath bird;
    bird.addEllipse(QPointF(32, 17), 5, 5);
    bird.addEllipse(QPointF(32, 31), 6.5, 11);
    QPainterPath leftWing;
    leftWing.moveTo(28, 24);
    leftWing.cubicTo(20, 18, 12, 14, 4, 15);
    leftWing.cubicTo(10, 22, 16, 30, 27, 34);
    leftWing.closeSubpath();
    bird.addPath(leftWing);
    // Mirrors the left wing about the line x = 32: x becomes 64 - x and y stays, so the wing tip
    // at (4, 15) lands on (60, 15).
    bird.addPath(QTransform(-1, 0, 0, 1, 64, 0).map(leftWing));
    QPainterPath tail;
    tail.moveTo(29, 38);
    tail.lineTo(25, 55);
    tail.quadTo(32, 58, 39, 55);
    tail.lineTo(35, 38);
    tail.closeSubpath();
    bird.addPath(tail);
    // Merges the intersecting parts into one path without crossing edges, which DrawProgramIcon
    // fills and outlines in a single call.
    return bird.simplified();
}

QImage DrawProgramIcon(int edge) {
    QImage canvas(edge, edge, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Clearing it also leaves the corners outside the rounded
    // square transparent.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    // All drawing below uses the 64-unit square. The divisor must be floating point: 16 / 64.0 is
    // 0.25, while integer division would scale every size below 64 to nothing.
    p.scale(edge / 64.0, edge / 64.0);
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(120, 180, 235));
    sky.setColorAt(1, QColor(40, 100, 180));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    p.setBrush(QColor(178, 92, 42));
    p.setPen(QPen(QColor(60, 36, 20), 1.5));
    p.drawPath(KestrelSilhouette());
    // The dark bar near the tail's end.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 40, 35));
    // Matches the tail's width at this height: at y = 50 its straight sides stand at about x =
    // 26.2 and 37.8.
    p.drawRect(QRectF(26, 50, 12, 2.5));
    return canvas;
}

} // namespace

// Built at the first call and shared afterwards. It makes pixmaps, so the application object must
// exist by then.
const QIcon& ProgramIcon() {
    // Never destroyed: pixmaps must not outlive the application object.
    static const QIcon* icon = [] {
        auto* made = new QIcon;
        for (int edge : {16, 24, 32, 48, 64}) {
            for (int scale : {1, 2}) {
                QImage image = DrawProgramIcon(edge * scale);
                // The second image of each size has twice the pixels but the same logical size: 32
                // at scale 2 is 64 pixels wide and still counts as 32. The ratio is set before the
                // conversion so that the pixmap carries it.
                image.setDevicePixelRatio(scale);
                made->addPixmap(QPixmap::fromImage(image));
            }
        }
        return made;
    }();
    return *icon;
}

// The logo area. It keeps no frame of its own and asks the dialog's frame source at each paint, so
// an update() is enough to show the next one.
class CAboutDlg::LogoView : public QWidget {
public:
    LogoView(CAboutDlg& dialog, QSize size) : QWidget(&dialog), dialog_(dialog) {
        setFixedSize(size);
    }

protected:
    // The frame from its top-left corner, at the area's size: never stretched.
    void paintEvent(QPaintEvent*) override {
        // Without a frame source the area stays empty, while the ticks and the countdown go on.
        if (!dialog_.frames_) {
            return;
        }
        QPainter painter(this);
        painter.setClipRect(rect());
        painter.drawImage(QPoint(0, 0), dialog_.frames_(g_currentFrame));
    }

private:
    CAboutDlg& dialog_;
};

// The order matters: ShowVersionStrings needs the labels and timerEvent needs logo_, both made by
// BuildControls, so the timer starts last.
CAboutDlg::CAboutDlg(AppState& app, LogoFrameSource frames, QWidget* parent)
    : QDialog(parent), app_(app), frames_(std::move(frames)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(true);
    BuildControls();
    ShowVersionStrings();
    StartTicks();
}

CAboutDlg::~CAboutDlg() {
    StopTicks();
}

void CAboutDlg::BuildControls() {
    const QFontMetrics metrics(font());
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32));
    grid->addWidget(icon, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    logo_ = new LogoView(*this, DialogUnits(metrics, kLogoWidthUnits, kLogoHeightUnits));
    grid->addWidget(logo_, 1, 0, 3, 1, Qt::AlignTop | Qt::AlignHCenter);

    // The title fields in bold Arial at the box's own text size.
    QFont bold = font();
    bold.setFamily(QStringLiteral("Arial"));
    bold.setBold(true);
    // The rows as the box shows them: name, version, description, copyright, company.
    constexpr std::array<int, 5> kRowOrder = {kProductName, kVersion, kFileDescription,
                                              kLegalCopyright, kCompanyName};
    // Labels are made in lookup order but placed by kRowOrder further down, so the two orders can
    // differ. Both go through the slot, the control number minus kProductName, which must lie
    // between 0 and 4.
    for (const TextField& field : kTextFields) {
        auto* label = new QLabel(QString::fromLatin1(field.templateText), this);
        // Text from the version resource is later put into these labels; plain text keeps Qt from
        // taking angle brackets in it for markup.
        label->setTextFormat(Qt::PlainText);
        if (field.bold) {
            label->setFont(bold);
        }
        fields_[field.control - kProductName] = label;
    }
    for (std::size_t row = 0; row < kRowOrder.size(); ++row) {
        grid->addWidget(fields_[kRowOrder[row] - kProductName], static_cast<int>(row), 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDlg::accept);
    grid->addWidget(buttons, static_cast<int>(kRowOrder.size()), 0, 1, 2);
    grid->setColumnStretch(1, 1);
    setMinimumSize(DialogUnits(metrics, kWidthUnits, kHeightUnits));
}

void CAboutDlg::ShowVersionStrings() {
    const std::string program = app_.ExePath.empty() ? platform::ModuleFileName() : app_.ExePath;
    platform::VersionInfo info;
    if (!platform::ReadVersionInfo(program, info)) {
        return;
    }
    fields_[kVersion - kProductName]->setText(QString::fromStdString(app_.VersionText));
    for (const TextField& field : kTextFields) {
        if (field.control == kVersion) {
            continue;
        }
        QLabel* label = fields_[field.control - kProductName];
        const std::string value = VersionString(info, label->text().toStdString());
        // A missing string leaves its own name on show, for example "CompanyName".
        if (!value.empty()) {
            label->setText(QString::fromStdString(value));
        }
    }
}

// A number outside the five text fields gives an empty text, not an access beyond the slots.
QString CAboutDlg::FieldText(int control) const {
    const int slot = control - kProductName;
    return slot >= 0 && slot < 5 ? fields_[slot]->text() : QString();
}

QFont CAboutDlg::FieldFont(int control) const {
    const int slot = control - kProductName;
    return slot >= 0 && slot < 5 ? fields_[slot]->font() : QFont();
}

int CAboutDlg::CurrentFrame() {
    return g_currentFrame;
}

void CAboutDlg::StartTicks() {
    timerId_ = startTimer(kTickMilliseconds);
    // startTimer returns 0 when it fails. The box still opens, but the logo stands still and the
    // countdown never closes it.
    if (timerId_ == 0) {
        ReportEvent(SeverityError, static_cast<std::int32_t>(platform::LastError()), app_.MainWnd,
                    {}, "AboutDlg", __LINE__);
    }
}

// May be called repeatedly: the zero marks the timer as gone. Closing the box stops it, and the
// destructor calls this again.
void CAboutDlg::StopTicks() {
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
}

void CAboutDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId_) {
        QDialog::timerEvent(event);
        return;
    }
    // InitInstance sets 3000, so a tick of 100 ms, for instance, would close the box on the 30th.
    // At zero or below there is no countdown.
    if (app_.LogoTimeLeft > 0) {
        app_.LogoTimeLeft -= kTickMilliseconds;
        if (app_.LogoTimeLeft <= 0) {
            StopTicks();
            done(QDialog::Accepted);
        }
    }
    // Wraps from the last frame to 0. The closing tick advances it too, so the next opening goes
    // on from the following frame.
    g_currentFrame = (g_currentFrame + 1) % kFrameCount;
    logo_->update();
}

// Ends the countdown along with the box, so no time is left over for a later opening.
void CAboutDlg::accept() {
    app_.LogoTimeLeft = 0;
    StopTicks();
    QDialog::accept();
}

void CAboutDlg::reject() {
    StopTicks();
    QDialog::reject();
}

void RunAboutBox(AppState& app, const LogoFrameSource& frames, QWidget* parent) {
    if (engine::ProgressSink* progress = app.ProgressDialog.load()) {
        progress->Hide();
    }
    // exec() runs an event loop in which the parent may be destroyed and take the box with it. The
    // QPointer is null then, and the delete does nothing.
    QPointer<CAboutDlg> box = new CAboutDlg(app, frames, parent);
    box->exec();
    delete box.data();
    // Loaded again, because the progress window may have come or gone while the box was open.
    if (engine::ProgressSink* progress = app.ProgressDialog.load()) {
        progress->Show();
    }
}

void HandleShowLogo(AppState& app, const std::function<void()>& runAboutCommand) {
    if (app.LogoTimeLeft != 0 && app.DisplayLogo != 0 && runAboutCommand) {
        runAboutCommand();
    }
    // Set even when nothing was shown; otherwise the remaining 3000 would make a box opened later
    // from the menu close by itself.
    app.LogoTimeLeft = -1;
}
