// The switches that make the window take its own picture, for the manual and the README:
// KESTRIN_SCREENSHOT, KESTRIN_SCREENSHOT_COMMANDS and KESTRIN_SCREENSHOT_TYPE.
#include "core/KestrinApp.h"
#include "core/Startup.h"
#include "ui/MainFrm.h"
#include "ui/PathField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

void CMainFrame::GrabScreenshotIfAsked() {
    // KESTRIN_SCREENSHOT=file.png: after the first fill, the window draws itself into the file
    // (with its title above it: a bare X server has no window manager to draw one) and the
    // program ends.
    static bool taken = false;
    const char* path = std::getenv("KESTRIN_SCREENSHOT");
    if (taken || path == nullptr || *path == '\0') {
        return;
    }
    taken = true;
    const QString file = QString::fromLocal8Bit(path);
    // KESTRIN_SCREENSHOT_COMMANDS="7018 7004": command numbers run in turn before the picture,
    // so that the manual can show rows marked, copied or deleted.
    const QStringList commands = QString::fromLocal8Bit(std::getenv("KESTRIN_SCREENSHOT_COMMANDS"))
                                     .split(QRegularExpression("[ ,]+"), Qt::SkipEmptyParts);
    RunScreenshotCommands(commands, [this, file] { GrabWindowInto(file); });
}

void CMainFrame::RunScreenshotCommands(QStringList commands, const std::function<void()>& done) {
    // A command runs once the one before, and the refresh it started, have ended: the window
    // has been idle for two ticks in a row (a refresh is posted a moment after its action).
    auto* ticks = new QTimer(this);
    ticks->setInterval(250);
    auto idleTicks = std::make_shared<int>(0);
    connect(ticks, &QTimer::timeout, this, [this, ticks, idleTicks, commands, done]() mutable {
        if (app_.BusyCount != 0 || QApplication::activeModalWidget() != nullptr) {
            *idleTicks = 0;
            return;
        }
        if (++*idleTicks < 2) {
            return;
        }
        *idleTicks = 0;
        if (commands.isEmpty()) {
            ticks->deleteLater();
            ticks->stop();
            done();
            return;
        }
        const QString command = commands.takeFirst();
        if (!Execute(command.toInt())) {
            ReportToTerminal("KESTRIN_SCREENSHOT_COMMANDS: command " + command.toStdString() +
                             " did not run");
        }
    });
    ticks->start();
}

void CMainFrame::GrabWindowInto(const QString& file) {
    // KESTRIN_SCREENSHOT_TYPE=text: typed into the left path field first, with its completion
    // open (a window of its own, drawn into the picture where it stands).
    const QString typed = QString::fromLocal8Bit(std::getenv("KESTRIN_SCREENSHOT_TYPE"));
    if (!typed.isEmpty()) {
        pathBars_[0]->Field()->ShowCompletionsFor(typed);
    }
    QTimer::singleShot(typed.isEmpty() ? 300 : 900, this, [this, file] {
        QPixmap window = grab();
        if (QWidget* popup = pathBars_[0]->Field()->FolderCompleter()->popup();
            popup->isVisible()) {
            QPainter over(&window);
            over.drawPixmap(mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        }
        const int titleHeight = fontMetrics().height() + 12;
        QPixmap shot(window.width(), window.height() + titleHeight);
        shot.fill(QColor(60, 64, 72));
        QPainter painter(&shot);
        painter.setPen(Qt::white);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QRect(0, 0, shot.width(), titleHeight), Qt::AlignCenter, windowTitle());
        painter.drawPixmap(0, titleHeight, window);
        painter.end();
        shot.save(file);
        QCoreApplication::exit(0);
    });
}
