#include "Fonts.h"

#include <QApplication>
#include <QtMath>

namespace corvilo::platform {

namespace {

constexpr qreal kLayoutDotsPerInch = 96;
constexpr qreal kPointsPerInch = 72;

}  // namespace

QStringList Fonts::mingFamilies() {
    return {QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif"),
            QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC")};
}

QFont Fonts::ming(qreal points, QFont::Weight weight) {
    QFont font;
    font.setFamilies(mingFamilies());
    font.setPixelSize(qRound(points * kLayoutDotsPerInch / kPointsPerInch));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Fonts::windowFont() {
    return ming(kWindowPoints);
}

void Fonts::installForProgram() {
    QFont::insertSubstitutions(kMingFamily.toString(), mingFamilies());
    // Without a class name this also replaces the theme's fonts for menus, message boxes
    // and the other widget classes it names.
    QApplication::setFont(windowFont());
}

}  // namespace corvilo::platform
