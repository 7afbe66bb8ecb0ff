#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

// A printed PDF read back with poppler's tools, as a reader of the file would see it.
namespace corvilo::test::PdfTools {

inline QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return QByteArray();
    return process.readAllStandardOutput();
}

// The text that can be extracted from the file (pdftotext).
inline QString text(const QString& pdf) {
    const QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                QStringLiteral("-")};
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), arguments));
}

// The pixel size of every image the file holds (pdfimages -list).
inline QList<QSize> imageSizes(const QString& pdf) {
    QList<QSize> sizes;
    const QList<QByteArray> lines =
        run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n');
    // Two heading lines, then "page num type width height ...".
    for (qsizetype at = 2; at < lines.size(); ++at) {
        const QList<QByteArray> fields = lines.at(at).simplified().split(' ');
        if (fields.size() > 4) sizes << QSize(fields.at(3).toInt(), fields.at(4).toInt());
    }
    return sizes;
}

// The first page drawn at `dotsPerInch` (pdftoppm).
inline QImage firstPage(const QString& pdf, int dotsPerInch) {
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("page"));
    const QStringList arguments{QStringLiteral("-r"),
                                QString::number(dotsPerInch),
                                QStringLiteral("-singlefile"),
                                QStringLiteral("-png"),
                                pdf,
                                stem};
    run(QStringLiteral("pdftoppm"), arguments);
    return QImage(stem + QStringLiteral(".png"));
}

}  // namespace corvilo::test::PdfTools
