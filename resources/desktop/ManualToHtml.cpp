// Build-time tool: turns the Markdown manual into the HTML page that the help window shows.
//   kestrin-manual-html INPUT.md OUTPUT.html
// Every heading gets an anchor named after its text (lower case, words joined by '-'), which
// the help window scrolls to; a link to an anchor that no heading has fails the build, so the
// contents and the index never point nowhere. A picture (`![alt](file.png)`) is named by its
// path relative to the Markdown file and must be there: the build puts each one beside the
// HTML page, which names it by the same relative path. Exit code 0 on success, 1 on any
// failure (with the reason on standard error).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

namespace {

QString AnchorOf(const QString& heading) {
    QString anchor = heading.toLower();
    anchor.replace(QRegularExpression("[^a-z0-9]+"), "-");
    return anchor.remove(QRegularExpression("^-+|-+$"));
}

// Names every heading block's text as an anchor; answers the names given.
QSet<QString> AnchorHeadings(QTextDocument& document) {
    QSet<QString> anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty()) {
            continue;
        }
        const QString anchor = AnchorOf(block.text());
        anchors.insert(anchor);
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({anchor});
        cursor.mergeCharFormat(format);
    }
    return anchors;
}

QStringList DanglingLinks(const QTextDocument& document, const QSet<QString>& anchors) {
    QStringList dangling;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (href.startsWith('#') && !anchors.contains(href.mid(1))) {
                dangling << href;
            }
        }
    }
    return dangling;
}

// The pictures that are not found beside the manual (`folder`), or that leave its folder.
QStringList MissingPictures(const QTextDocument& document, const QDir& folder) {
    QStringList missing;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            const QString name = format.toImageFormat().name();
            if (QDir::isAbsolutePath(name) || name.contains("..") ||
                !QFileInfo(folder.filePath(name)).isFile()) {
                missing << name;
            }
        }
    }
    return missing;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "kestrin-manual-html: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        return Fail("usage: kestrin-manual-html INPUT.md OUTPUT.html");
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        return Fail(input.fileName() + ": " + input.errorString());
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(input.readAll()), QTextDocument::MarkdownDialectGitHub);
    document.setMetaInformation(QTextDocument::DocumentTitle, "Kestrin manual");
    const QSet<QString> anchors = AnchorHeadings(document);
    const QStringList dangling = DanglingLinks(document, anchors);
    if (!dangling.isEmpty()) {
        return Fail("links to missing sections: " + dangling.join(", "));
    }
    const QStringList missing =
        MissingPictures(document, QFileInfo(input.fileName()).absoluteDir());
    if (!missing.isEmpty()) {
        return Fail("pictures not found beside the manual: " + missing.join(", "));
    }
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        output.write(document.toHtml().toUtf8()) < 0 || !output.flush()) {
        return Fail(output.fileName() + ": " + output.errorString());
    }
    return 0;
}
