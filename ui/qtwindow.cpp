#include "ui/qtwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "core/buildinfo.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "ui/layout.h"
#include "ui/passworddialog.h"
#include "ui/qtchartwindow.h"
#include "ui/theme.h"

namespace qan {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString currenttext(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* input = qobject_cast<const QLineEdit*>(widget)) return input->text();
    if (auto* list = qobject_cast<const QComboBox*>(widget)) return list->currentText();
    if (auto* box = qobject_cast<const QPlainTextEdit*>(widget)) return box->toPlainText();
    return {};
}

// Text set by the program raises no event: only the operator's changes do.
void applytext(QWidget* widget, const QString& value) {
    const QSignalBlocker quiet(widget);
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(value);
    else if (auto* input = qobject_cast<QLineEdit*>(widget))
        input->setText(value);
    else if (auto* list = qobject_cast<QComboBox*>(widget))
        list->setCurrentText(value);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
        box->setPlainText(value);
}

// Every picture in the file, through the ico reader alone: a QIcon made from
// the file name tries the other image plugins as well.
QIcon loadicon(const QString& file) {
    QIcon icon;
    QImageReader reader(file, "ico");
    QImage image;
    for (bool more = true; more && reader.read(&image); more = reader.jumpToNextImage())
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

// The top-level widget; closing it, by the operator or the program, ends
// the reads.
class Frame : public QWidget {
public:
    bool closed = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        closed = true;
        event->accept();
    }
};

// An event waiting for a read; a button's carries the label it showed when pressed.
struct Queued {
    Queued(std::string key, std::string label = {}, std::string secret = {})
        : key(std::move(key)), label(std::move(label)), secret(std::move(secret)) {}
    std::string key;
    std::string label;
    std::string secret;
};

class QtWindow : public Window {
public:
    QtWindow(const State& s, const PortLister& relist, std::future<std::vector<std::string>> listing)
        : listing_(std::move(listing)) {
        frame_.setWindowTitle(QString::fromLatin1("QAN-Setup-Tool v") +
                              QString::fromLatin1(programversion.data(), programversion.size()));
        // The icon is a data file of the installation; without it the window has none.
        if (QFile::exists("qan.ico")) icon_ = loadicon("qan.ico");
        frame_.setWindowIcon(icon_);
        elements_ = buildlayout(frame_, s, relist);
        connectevents();
        // One timer for all waits: a new one per wait is set up and torn down with the dispatcher each time.
        deadline_.setSingleShot(true);
        deadline_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline_, &QTimer::timeout, [this] { expired_ = true; });
        frame_.show();
    }

    std::optional<Event> read(std::chrono::milliseconds timeout, const std::function<bool()>& wake) override {
        takelisting();
        if (std::exchange(browselater_, false)) browse();
        // Input that came while the handlers ran is taken in even when the
        // port keeps the wait short.
        QCoreApplication::processEvents();
        if (events_.empty() && !frame_.closed && !woken(wake)) waitfor(timeout, wake);
        if (frame_.closed) return std::nullopt;
        if (events_.empty()) return Event{timeoutevent, values(), {}, {}};
        return handout(events_.begin());
    }

    // The folder chooser would hold up the work that asks: it waits for the
    // next read. Input is looked at every few milliseconds, not once a byte:
    // a press is still taken at once, and a fast line is not slowed.
    std::optional<Event> takeevent(const std::function<bool(const std::string&)>& wanted) override {
        if (!lastlook_.isValid() || lastlook_.hasExpired(20)) {
            taking_ = true;
            QCoreApplication::processEvents();
            taking_ = false;
            lastlook_.start();
        }
        if (frame_.closed) return Event{closedevent, values(), {}, {}};
        const auto found = std::find_if(events_.begin(), events_.end(), [&](const Queued& e) { return wanted(e.key); });
        if (found == events_.end()) return std::nullopt;
        return handout(found);
    }

    void settext(const std::string& key, const std::string& value) override {
        QWidget* widget = element(key);
        const QString wanted = text(value);
        if (currenttext(widget) == wanted) return;
        applytext(widget, wanted);
        dirty_.insert(widget);
    }

    void setlabel(const std::string& key, const std::string& label) override { settext(key, label); }

    // The reader sets the pulse lamp on every pass, mostly to the colour it has.
    void setbackground(const std::string& key, const std::string& color) override {
        QWidget* widget = element(key);
        std::string& current = backgrounds_[widget];
        if (current == color) return;
        current = color;
        if (paintbackground(widget, tocolor(color))) dirty_.insert(widget);
    }

    void settextcolor(const std::string& key, const std::string& color) override {
        QWidget* widget = element(key);
        if (painttext(widget, tocolor(color))) dirty_.insert(widget);
    }

    void setdisabled(const std::string& key, bool disabled) override {
        QWidget* widget = element(key);
        if (widget->testAttribute(Qt::WA_Disabled) == disabled) return;
        // Qt would pass the focus on, and past the other buttons going off it
        // lands in the path field with its text selected: one stray key and
        // the folder is gone. Nothing has the focus instead.
        if (disabled && widget->window()->focusWidget() == widget) widget->clearFocus();
        widget->setDisabled(disabled);
        dirty_.insert(widget);
    }

    // Paints only what changed, and delivers no input: events stay in the
    // order the operator made them. One paint and one flush for all the
    // changed elements, rather than one each.
    void repaint() override {
        if (dirty_.empty()) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* widget : dirty_)
            if (widget->isVisible()) widget->update();
        QCoreApplication::sendPostedEvents(&frame_, QEvent::UpdateRequest);
        dirty_.clear();
    }

    void popup(const std::string& message) override {
        QMessageBox box(QMessageBox::NoIcon, frame_.windowTitle(), text(message), QMessageBox::Ok, &frame_);
        box.setWindowIcon(icon_);
        box.exec();
    }

    bool askyesno(const std::string& title, const std::string& question) override {
        QMessageBox box(QMessageBox::Question, text(title), text(question), QMessageBox::NoButton, &frame_,
                        Qt::Dialog | Qt::WindowStaysOnTopHint);
        box.setWindowIcon(icon_);
        QAbstractButton* yes = box.addButton(text(translate("Yes")), QMessageBox::YesRole);
        box.addButton(text(translate("No")), QMessageBox::NoRole);
        box.exec();
        return box.clickedButton() == yes;
    }

    // Opened with open(), not exec(): the dialog's input comes through the
    // same processEvents as the window's, so the loop never stops in it.
    void askpassword(const std::string& title, const std::string& about) override {
        // Only one: a second ask brings the open one to the front.
        if (password_) {
            password_->raise();
            password_->activateWindow();
            return;
        }
        password_ = openpassworddialog(frame_, icon_, text(title), text(about), [this](const QString& typed) {
            events_.emplace_back(passwordevent, std::string(), typed.toStdString());
        });
    }

    // Made when first asked for: most runs never open it, and the start-up
    // is spared its widgets.
    ChartWindow* chart() override {
        if (!chart_)
            chart_ = makeqtchartwindow(icon_, [this](const std::string& key, const std::string& label) {
                events_.emplace_back(key, label);
            });
        return chart_.get();
    }

    bool active() override { return QApplication::activeWindow() != nullptr; }

    // Also from a signal or the session end while a popup waits: the popup
    // gives way (as No, or as a cancelled choice) and the frame closes.
    void close() override {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (password_) password_->close();
        frame_.close();
    }

private:
    // Throws std::out_of_range for a key the window does not have.
    QWidget* element(const std::string& key) const { return elements_.bykey.at(key); }

    template <typename Widget>
    Widget* elementas(const std::string& key) const {
        return static_cast<Widget*>(element(key));
    }

    static bool woken(const std::function<bool()>& wake) { return wake && wake(); }

    Event handout(std::deque<Queued>::iterator queued) {
        Event event{queued->key, values(), queued->label, std::move(queued->secret)};
        events_.erase(queued);
        return event;
    }

    // Not while a popup is open: an open drop-down shows the list it read itself.
    void takelisting() {
        if (!listing_.valid() || QApplication::activePopupWidget()) return;
        if (listing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        setportentries(element("comport"), listing_.get());
    }

    // Sleeps in the event dispatcher until something is queued, the window
    // closes, the port has input or the deadline passes.
    void waitfor(std::chrono::milliseconds timeout, const std::function<bool()>& wake) {
        expired_ = false;
        deadline_.start(timeout);
        while (events_.empty() && !frame_.closed && !expired_ && !woken(wake))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        deadline_.stop();
    }

    std::map<std::string, std::string> values() const {
        return {{"comport", elementas<QComboBox>("comport")->currentText().toStdString()},
                {"-channel-", elementas<QComboBox>("-channel-")->currentText().toStdString()},
                {"folder", elementas<QLineEdit>("folder")->text().toStdString()}};
    }

    void connectevents() {
        for (const auto& [key, widget] : elements_.bykey) {
            auto* button = qobject_cast<QPushButton*>(widget);
            if (!button || key == "browser") continue;
            QObject::connect(button, &QPushButton::clicked, &frame_,
                             [this, key = key, button] { events_.emplace_back(key, button->text().toStdString()); });
        }
        for (const auto& [action, label] : elements_.menuitems)
            QObject::connect(action, &QAction::triggered, &frame_,
                             [this, label = label] { events_.emplace_back(label); });
        QObject::connect(elementas<QComboBox>("-channel-"), &QComboBox::activated, &frame_,
                         [this] { events_.emplace_back("-channel-"); });
        QObject::connect(elementas<QLineEdit>("folder"), &QLineEdit::textChanged, &frame_,
                         [this] { events_.emplace_back("folder"); });
        QObject::connect(elementas<QPushButton>("browser"), &QPushButton::clicked, &frame_, [this] {
            if (taking_)
                browselater_ = true;
            else
                browse();
        });
    }

    // A choice raises the event even when it is the text already there: the
    // folder may have been made since that text was refused.
    void browse() {
        auto* folder = elementas<QLineEdit>("folder");
        // Qt's own chooser on every system: Windows' native one does not open under Wine.
        const QString chosen =
            QFileDialog::getExistingDirectory(&frame_, text(translate("Browse")), folder->text(),
                                              QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) return;
        {
            const QSignalBlocker quiet(folder);
            folder->setText(QDir::toNativeSeparators(chosen));
        }
        events_.emplace_back("folder");
    }

    Frame frame_;
    std::future<std::vector<std::string>> listing_;
    QIcon icon_;
    Elements elements_;
    std::deque<Queued> events_;
    bool taking_ = false;
    QElapsedTimer lastlook_;
    bool browselater_ = false;
    // Changed since the last repaint.
    std::set<QWidget*> dirty_;
    // The colour last set on each element by its key.
    std::map<QWidget*, std::string> backgrounds_;
    QTimer deadline_;
    bool expired_ = false;
    // The password dialog while it is open; it deletes itself as it closes.
    QPointer<QDialog> password_;
    std::unique_ptr<ChartWindow> chart_;
};

}  // namespace

std::unique_ptr<Window> makeqtwindow(const State& s, PortLister relist, std::future<std::vector<std::string>> listing) {
    usedarkgrey();
    return std::make_unique<QtWindow>(s, relist, std::move(listing));
}

}  // namespace qan
