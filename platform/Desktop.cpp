/*
 * Passes file opening and program lookup to Qt, converting paths between bytes and QString with
 * QFile's file name encoding.
 */
#include "platform/Desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace platform {
namespace {

// No lock guards this, so replacing the opener must not overlap with opening a file.
std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

} // namespace

bool OpenWithDesktop(const std::string& path) {
    if (Opener()) {
        return Opener()(path);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

void SetDesktopOpener(std::function<bool(const std::string& path)> opener) {
    Opener() = std::move(opener);
}

std::string FindProgramOnPath(std::string_view name) {
    // Copied by length, since a string_view need not end in NUL.
    const QString found = QStandardPaths::findExecutable(
        QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size()))));
    return QFile::encodeName(found).toStdString();
}

} // namespace platform
