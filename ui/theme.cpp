#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPalette>
#include <QStyle>

namespace qan {

void usedarkgrey() {
    // Most platforms start on Fusion already; building it again costs start-up time.
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) QApplication::setStyle("Fusion");

    const QColor grey("#404040"), lighter("#555555"), white("#FFFFFF"), muted("#8C8C8C");
    QPalette palette;
    palette.setColor(QPalette::Window, grey);
    palette.setColor(QPalette::WindowText, white);
    palette.setColor(QPalette::Button, lighter);
    palette.setColor(QPalette::ButtonText, white);
    // Inputs stay light: the folder check colours the field white or red and
    // its text has to stay readable on both.
    palette.setColor(QPalette::Base, white);
    palette.setColor(QPalette::AlternateBase, QColor("#E8E8E8"));
    palette.setColor(QPalette::Text, QColor("#000000"));
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::ToolTipBase, grey);
    palette.setColor(QPalette::ToolTipText, white);
    palette.setColor(QPalette::Highlight, QColor("#2A6FB0"));
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::Light, QColor("#6A6A6A"));
    palette.setColor(QPalette::Midlight, QColor("#5A5A5A"));
    palette.setColor(QPalette::Mid, QColor("#353535"));
    palette.setColor(QPalette::Dark, QColor("#2A2A2A"));
    palette.setColor(QPalette::Shadow, QColor("#1A1A1A"));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor("#4A4A4A"));
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    QApplication::setPalette(palette);
}

QColor tocolor(const std::string& color) { return QColor::fromString(QString::fromStdString(color)); }

namespace {

// The palette roles that draw an element's background and its text.
std::pair<QPalette::ColorRole, QPalette::ColorRole> rolesof(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
        return {QPalette::Base, QPalette::Text};
    if (qobject_cast<QAbstractButton*>(widget)) return {QPalette::Button, QPalette::ButtonText};
    return {QPalette::Window, QPalette::WindowText};
}

bool paintrole(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    if (widget->palette().color(role) == color) return false;
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
    return true;
}

}  // namespace

bool paintbackground(QWidget* widget, const QColor& color) {
    const auto role = rolesof(widget).first;
    const bool filled = role != QPalette::Window || widget->autoFillBackground();
    widget->setAutoFillBackground(widget->autoFillBackground() || role == QPalette::Window);
    return paintrole(widget, role, color) || !filled;
}

bool painttext(QWidget* widget, const QColor& color) { return paintrole(widget, rolesof(widget).second, color); }

}  // namespace qan
