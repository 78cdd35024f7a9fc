#include "ui/fonts.h"

#include <QStringList>

namespace {

QStringList japanese_families() {
    return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
            QStringLiteral("Noto Sans")};
}

}  // namespace

QFont proportional_font(double point_size) {
    QFont font;
    font.setFamilies(japanese_families());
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

RegularJapaneseRuns::RegularJapaneseRuns(QTextDocument* document, const QFont& fixed_pitch)
    : QSyntaxHighlighter(document) {
    QFont latin = fixed_pitch;
    latin.setFamilies({fixed_pitch.families().value(0)});
    latin.setStyleStrategy(QFont::NoFontMerging);
    latin_ = QRawFont::fromFont(latin);
    japanese_.setFontFamilies(japanese_families());
    japanese_.setFontWeight(QFont::Normal);
}

void RegularJapaneseRuns::highlightBlock(const QString& text) {
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool lacking = i < text.size() && (text[i].isSurrogate() || !latin_.supportsCharacter(text[i]));
        if (lacking && start < 0) start = i;
        if (!lacking && start >= 0) {
            setFormat(static_cast<int>(start), static_cast<int>(i - start), japanese_);
            start = -1;
        }
    }
}
