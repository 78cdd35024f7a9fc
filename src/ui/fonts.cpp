#include "ui/fonts.h"

#include <QStringList>

QFont proportional_font(double point_size) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(point_size);
    return font;
}

// Latin letters and digits from a small monospaced face half an em wide, as the layout's
// fixed-pitch fonts were; Japanese from the proportional face the windows already use, whose
// kana and kanji are one em wide in any case. A second CJK face would cost several MiB.
QFont fixed_pitch_font(double point_size) {
    QFont font;
    font.setFamilies({QStringLiteral("Inconsolata"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(point_size);
    return font;
}
