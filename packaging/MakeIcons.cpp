// Renders an SVG icon as PNG files of the given sizes, for the icon theme's fixed-size
// folders: MakeIcons <icon.svg> <output folder> <size>...; each size goes to
// <output folder>/<size>x<size>/apps/<icon name>.png.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char** argv) {
    // Runs at build time, where there may be no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4) {
        QTextStream(stderr) << "usage: MakeIcons <icon.svg> <output folder> <size>...\n";
        return 2;
    }
    const QString& svg = arguments.at(1);
    const QString name = QFileInfo(svg).completeBaseName();
    for (const QString& sizeText : arguments.mid(3)) {
        const int size = sizeText.toInt();
        QImageReader reader(svg);
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        const QString file = folder + u'/' + name + QStringLiteral(".png");
        if (image.isNull() || !QDir().mkpath(folder) || !image.save(file)) {
            QTextStream(stderr) << "cannot render " << svg << " at " << size << ": "
                                << reader.errorString() << "\n";
            return 1;
        }
    }
    return 0;
}
