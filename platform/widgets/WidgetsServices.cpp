/*
 * Shows message boxes and rings the bell through Qt Widgets, and hands these functions, with the
 * file dialog, to the services that call them. PresentMessageBox and RingBell move the widget work
 * to the application's thread when they start on another. While a box runs its nested event loop
 * it stays listed in OpenBoxes, which is how CloseOpenBoxes reaches it and clicks its stopping
 * button. That list has no lock, so it must be touched on the user-interface thread alone.
 */
#include "platform/widgets/WidgetsServices.h"

#include "platform/Beep.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "platform/widgets/FileDialogPresenter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Lays the buttons out in the order they were added, whatever the desktop's convention.
class InsertionOrderButtonStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // WinLayout groups buttons by role and keeps the order of adding within a role, so this
        // works only because ShowMessageBoxHere gives each button the same role.
        if (hint == SH_DialogButtonLayout) {
            return QDialogButtonBox::WinLayout;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & mb::IconMask) {
    case mb::IconStop:
        return QMessageBox::Critical;
    case mb::IconQuestion:
        return QMessageBox::Question;
    case mb::IconExclamation:
        return QMessageBox::Warning;
    case mb::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton StandardButtonOf(int button) {
    switch (button) {
    case id::Ok:
        return QMessageBox::Ok;
    case id::Cancel:
        return QMessageBox::Cancel;
    case id::Abort:
        return QMessageBox::Abort;
    case id::Retry:
        return QMessageBox::Retry;
    case id::Ignore:
        return QMessageBox::Ignore;
    case id::Yes:
        return QMessageBox::Yes;
    case id::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

// Escape answers Cancel where the set has it, otherwise what QMessageBox itself would pick
// for the set (the only button, Abort as the rejecting one, No).
int EscapeButtonOf(const std::vector<int>& buttons) {
    // Tried in this order: Yes/No/Cancel gives Cancel, Abort/Retry/Ignore gives Abort, Yes/No
    // gives No, and a lone OK falls through to the first button. The set must not be empty, as
    // front() needs an element.
    for (int wanted : {id::Cancel, id::Abort, id::No}) {
        if (std::find(buttons.begin(), buttons.end(), wanted) != buttons.end()) {
            return wanted;
        }
    }
    return buttons.front();
}

QWidget* ParentOf(WindowHandle owner) {
    QObject* object = WindowObject(owner);
    return object != nullptr && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

// The boxes shown now, each with the button that stops what asks (user-interface thread).
std::vector<std::pair<QPointer<QMessageBox>, QPointer<QAbstractButton>>>& OpenBoxes() {
    static std::vector<std::pair<QPointer<QMessageBox>, QPointer<QAbstractButton>>> boxes;
    return boxes;
}

void CloseOpenBoxes() {
    // A copy, because a click runs code that may change the list while the loop walks it. The
    // QPointers go null with a destroyed box or button, and such an entry is skipped.
    const auto boxes = OpenBoxes();
    for (const auto& [box, stop] : boxes) {
        if (box && stop) {
            stop->click();
        }
    }
}

int ShowMessageBoxHere(const MessageBoxRequest& request) {
    // A worker's question that was on its way when the program began to end.
    if (MessageBoxesEnded()) {
        return StoppingButton(request.style);
    }
    QMessageBox box(IconOf(request.style), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    ParentOf(request.owner));
    if (request.style & mb::Topmost) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Standard buttons for their texts, re-added under one role so that they keep the order
    // of the set.
    const std::vector<int> buttons = MessageBoxButtons(request.style);
    const int defaultButton = DefaultButton(request.style);
    const int escapeButton = EscapeButtonOf(buttons);
    const int stoppingButton = StoppingButton(request.style);
    QAbstractButton* stop = nullptr;
    // Once re-added under a role the buttons no longer count as standard ones, so the pressed one
    // is recognised by its pointer.
    std::map<QAbstractButton*, int> idOf;
    for (int button : buttons) {
        QPushButton* pushButton = box.addButton(StandardButtonOf(button));
        // removeButton does not delete the button, so the same object, text included, can be added
        // again.
        box.removeButton(pushButton);
        box.addButton(pushButton, QMessageBox::AcceptRole);
        idOf[pushButton] = button;
        if (button == defaultButton) {
            box.setDefaultButton(pushButton);
        }
        // Set explicitly, since with one shared role QMessageBox has no rejecting button to pick
        // by itself.
        if (button == escapeButton) {
            box.setEscapeButton(pushButton);
        }
        if (button == stoppingButton) {
            stop = pushButton;
        }
    }
    if (auto* buttonBox = box.findChild<QDialogButtonBox*>()) {
        auto* layoutStyle = new InsertionOrderButtonStyle;
        // setStyle does not take ownership; the parent frees the style with the box.
        layoutStyle->setParent(&box);
        buttonBox->setStyle(layoutStyle);
    }
    // Listed before exec(), which returns only once the box is closed, and taken off again before
    // the box leaves scope.
    OpenBoxes().emplace_back(&box, stop);
    box.exec();
    std::erase_if(OpenBoxes(), [&box](const auto& open) { return open.first == &box; });
    // When no button was clicked the pointer is null and has no entry, so the box answers as
    // Escape does.
    const auto pressed = idOf.find(box.clickedButton());
    return pressed != idOf.end() ? pressed->second : escapeButton;
}

// A worker thread waits on the user-interface thread's box.
int PresentMessageBox(const MessageBoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) {
        return DefaultButton(request.style);
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowMessageBoxHere(request);
    }
    int answer = DefaultButton(request.style);
    QMetaObject::invokeMethod(
        app, [&answer, &request] { answer = ShowMessageBoxHere(request); },
        Qt::BlockingQueuedConnection);
    return answer;
}

// The desktop has one bell for every kind.
void RingBell(BeepKind) {
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) {
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        QApplication::beep();
    } else {
        // Queued and not blocking: the worker goes on at once, and the lambda captures nothing
        // that could go out of scope.
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
    }
}

} // namespace

void InstallWidgetsServices() {
    SetMessageBoxPresenter(PresentMessageBox);
    SetMessageBoxCloser(CloseOpenBoxes);
    SetBeepSink(RingBell);
    SetFileDialogPresenter(PresentFileDialog);
}

} // namespace platform
