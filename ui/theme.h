// The window's look: the "Dark Grey" theme on the Fusion style, and the
// colouring of single elements.
#pragma once

#include <QColor>
#include <string>

class QWidget;

namespace qan {

// Sets the Fusion style, with readable entries in its drop-downs, and the
// dark grey palette for the whole application.
void usedarkgrey();

// A colour as the program writes them: "#FFF", "#F00", "red", "black".
QColor tocolor(const std::string& color);

// Colours one element through its palette: the field of an input, the face of
// a button, the background of a text or frame. False when it had that colour.
bool paintbackground(QWidget* widget, const QColor& color);
bool painttext(QWidget* widget, const QColor& color);

}  // namespace qan
