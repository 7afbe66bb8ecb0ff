#pragma once

#include <QString>
#include <QStringList>

namespace corvilo::data {

// Corvilo's data file, C:\Corvilo\Data\data.mdb as the programs name it (WindowsPath maps
// it below CORVILO_PREFIX), and everything that belongs to it: its two folders, the files
// SQLite keeps beside it, the copies of them in the recovered folder, and the empty file
// shipped in the program folder that a first start copies into place. Every program finds
// the file here, and nowhere else.
class DataFile {
public:
    // The file as the programs name it, and as it lies on this file system now.
    static QString windowsPath();
    static QString nativePath();
    // "data.mdb": the file's own name, and the name of the empty copy beside the program.
    static QString fileName();
    // C:\Corvilo and C:\Corvilo\Data, in the order they are made.
    static QString outerFolder();
    static QString dataFolder();
    // The empty data file that ships in the program folder.
    static QString shippedEmptyFile();
    // The native paths of the files SQLite may leave beside the data file (a rollback
    // journal, a write-ahead log and its index), whether they exist or not.
    static QStringList companions();
    // The same for any SQLite database `file` (a path or a bare name): `file` with each
    // companion's suffix.
    static QStringList companionsOf(const QString& file);

    // How a path stands to the data file, decided by which file or folder it names on disk
    // (device and inode), not by its spelling: links, "./", "..", a bind mount or another
    // letter case all name the same thing.
    enum class Relation {
        Unrelated,
        TheDataFile,
        Companion,         // one of companions(), or a file in the recovered folder
        InsideItsFolders,  // another name in C:\Corvilo, its Data folder or the recovered folder
    };
    static Relation relationOf(const QString& nativePath);
};

}  // namespace corvilo::data
