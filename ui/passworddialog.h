// The dialog in which the operator types a password. It is modal to the
// main window but opened without waiting for it: the window's loop goes on
// reading the port and showing the weight while it is open.
#pragma once

#include <QString>
#include <functional>

class QDialog;
class QIcon;
class QWidget;

namespace qan {

// Opens it over `parent` and returns at once. `typed` gets what the field
// held when OK was pressed; the dialog deletes itself once closed.
QDialog* openpassworddialog(QWidget& parent, const QIcon& icon, const QString& title, const QString& text,
                            std::function<void(const QString&)> typed);

}  // namespace qan
