#include "ui/passworddialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "i18n/translate.h"

namespace qan {

namespace {

QString translated(const char* value) { return QString::fromStdString(translate(value)); }

}  // namespace

QDialog* openpassworddialog(QWidget& parent, const QIcon& icon, const QString& title, const QString& text,
                            std::function<void(const QString&)> typed) {
    auto* dialog = new QDialog(&parent);
    dialog->setObjectName("password-dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowIcon(icon);

    auto* column = new QVBoxLayout(dialog);
    auto* about = new QLabel(text);
    about->setObjectName("password-about");
    // The user's name comes from the settings file: shown as it is, never as markup.
    about->setTextFormat(Qt::PlainText);
    about->setWordWrap(true);
    column->addWidget(about);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(translated("Password:")));
    auto* field = new QLineEdit;
    field->setObjectName("password");
    field->setEchoMode(QLineEdit::Password);
    // No input method may learn it or offer it again.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    field->setMinimumWidth(32 * QFontMetrics(field->font()).horizontalAdvance(QLatin1Char('0')));
    row->addWidget(field, 1);
    column->addLayout(row);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(translated("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(translated("Cancel"), QDialogButtonBox::RejectRole);
    // An empty field would remove the stored password: that is the command line's to do.
    ok->setDefault(true);
    ok->setEnabled(false);
    QObject::connect(field, &QLineEdit::textChanged, ok, [ok](const QString& now) { ok->setEnabled(!now.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::accepted, dialog, [field, typed = std::move(typed)] {
        if (field->text().isEmpty()) return;
        typed(field->text());
        field->clear();
    });
    column->addWidget(buttons);

    field->setFocus();
    dialog->open();
    return dialog;
}

}  // namespace qan
