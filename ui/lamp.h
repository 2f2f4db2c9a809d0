// An indicator lamp beside the weight: a label with a fixed face ("  ",
// "T" or "A") whose colours change.
#pragma once

#include <QLabel>
#include <QStaticText>

namespace qan {

// The face is laid out once: a plain label lays out and shapes its text on
// every repaint, and the pulse lamp is repainted with each live frame.
class Lamp : public QLabel {
public:
    explicit Lamp(const QString& face);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStaticText face_;
};

}  // namespace qan
