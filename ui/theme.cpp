#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace qan {

namespace {

// Fusion opens a drop-down that takes no typing as a menu on the window's
// grey, but draws its entries in the inputs' text colour, dark for their light
// fields: dark on grey. They take the window's light text instead, in every
// such drop-down, Qt's own dialogs' too.
class DarkGrey : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* entry = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !entry || !qobject_cast<const QComboBox*>(widget)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem onwindow = *entry;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            onwindow.palette.setColor(group, QPalette::Text, onwindow.palette.color(group, QPalette::WindowText));
        QProxyStyle::drawControl(element, &onwindow, painter, widget);
    }
};

}  // namespace

void usedarkgrey() {
    if (dynamic_cast<DarkGrey*>(QApplication::style()) == nullptr) {
        // Most platforms start on Fusion already; building it again costs start-up time.
        QStyle* fusion = QApplication::style();
        if (fusion->name().compare("fusion", Qt::CaseInsensitive) != 0) fusion = QStyleFactory::create("Fusion");
        QApplication::setStyle(new DarkGrey(fusion));
    }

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
    // Dark enough for thin white text: anti-aliased, it draws lighter than white.
    palette.setColor(QPalette::Highlight, QColor("#2765A3"));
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
