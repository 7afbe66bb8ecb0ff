#pragma once

#include <QString>
#include <functional>

#include "Result.h"

namespace corvilo::data {

// Puts the data file in place before a program first uses it, the same way for every
// program: the phone book's start, CorviloExchange's import, export and sync. A later use
// finds the file and touches nothing.
class DataFileSetup {
public:
    // What the user must be told along the way (where the data lies, journals moved out of
    // the way), one text at a time, as the program tells things.
    using Notice = std::function<void(const QString&)>;
    // The first use of the file once it is there (show the window, open the store).
    using Use = std::function<platform::Result()>;

    // Refuses a prefix a text cannot hold and a link to a file out of reach, clears the
    // debris of an interrupted copy, and when the file is missing makes its folders,
    // moves stray journals aside and copies the empty file shipped with the program; then
    // runs `use`. On a first start the first failure (a folder that exists already, a copy
    // or a use that fails) sends control back to the copy once. The failure returned is
    // the one that ended it, in the user's words.
    static platform::Result provide(const Notice& notice, const Use& use);

    // The notice after the first-start copy.
    static QString whereTheDataLies();
};

}  // namespace corvilo::data
