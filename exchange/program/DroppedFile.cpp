#include "DroppedFile.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace corvilo::exchange {

QString DroppedFile::contactFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    const QFileInfo file(urls.first().toLocalFile());
    static const QStringList kSuffixes{QStringLiteral("vcf"), QStringLiteral("vcard"),
                                       QStringLiteral("csv"), QStringLiteral("mdb"),
                                       QStringLiteral("accdb")};
    if (!file.isFile() || !kSuffixes.contains(file.suffix().toLower())) return {};
    return file.filePath();
}

}  // namespace corvilo::exchange
