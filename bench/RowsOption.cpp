/*
 * Reads the table sizes from the arguments and closes the gap in argv by moving the other
 * arguments down.
 */
#include "RowsOption.h"

#include <QByteArray>
#include <QList>
#include <cstring>

namespace corvilo::bench {

std::vector<int> takeRowsOption(int& argc, char** argv, std::vector<int> defaults) {
    std::vector<int> sizes = std::move(defaults);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            // A given option replaces the defaults, and a repeated one the sizes of the one
            // before.
            sizes.clear();
            for (const QByteArray& part : QByteArray(argv[i] + 7).split(',')) {
                bool ok = false;
                const int rows = part.toInt(&ok);
                if (ok && rows >= 10) sizes.push_back(rows);
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return sizes;
}

}  // namespace corvilo::bench
