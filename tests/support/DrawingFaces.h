#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>

namespace corvilo::test {

// The faces that actually draw `text` in `font`: which faces of a family list took its
// characters, in no particular order.
inline QStringList drawingFaces(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString face = run.rawFont().familyName();
        if (!faces.contains(face)) faces << face;
    }
    return faces;
}

// The faces that draw the Han characters of `text` in `font`.
inline QStringList hanFaces(const QString& text, const QFont& font) {
    QString han;
    for (const QChar character : text) {
        if (character.script() == QChar::Script_Han) han += character;
    }
    return drawingFaces(han, font);
}

}  // namespace corvilo::test
