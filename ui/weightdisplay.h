// The big weight display: a label whose text is drawn from pictures of its
// characters, made once per character and colour.
#pragma once

#include <QHash>
#include <QLabel>
#include <QPixmap>

namespace qan {

// Glyphs as large as the 80-point digits are beyond Qt's glyph cache: a plain
// label would trace and fill every outline on every repaint, and the display
// changes with each live frame.
class WeightDisplay : public QLabel {
public:
    // The width `text` takes as it is drawn: its characters' advances.
    int textwidth(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Picture {
        QPixmap pixmap;
        int margin;  // drawn this far left of the character's place
        bool opaque;
    };
    const Picture& picture(QChar character);

    QHash<QChar, Picture> pictures_;
};

}  // namespace qan
