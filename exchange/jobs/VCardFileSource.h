#pragma once

#include "ContactSource.h"
#include "TextEncoding.h"

namespace corvilo::exchange {

// The contacts of a vCard file (2.1, 3.0, 4.0; any number of cards).
class VCardFileSource : public ContactSource {
public:
    // `fallback` decodes values that name no CHARSET and are not UTF-8.
    VCardFileSource(QString path, TextEncoding fallback);
    platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                          const ProgressHandler& onProgress) override;

private:
    QString path_;
    TextEncoding fallback_;
};

}  // namespace corvilo::exchange
