#pragma once

#include <QString>

class QMimeData;

namespace corvilo::exchange {

// What a drag onto the window brings: one local contact file (.vcf, .vcard, .csv, .mdb,
// .accdb, in any letter case), or nothing the window takes.
class DroppedFile {
public:
    // The file's path, or an empty string for anything else (several files, a folder, a
    // remote address, another kind of file, text).
    static QString contactFile(const QMimeData* data);
};

}  // namespace corvilo::exchange
