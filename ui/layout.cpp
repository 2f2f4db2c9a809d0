#include "ui/layout.h"

#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/state.h"
#include "endpoint/live.h"
#include "mqtt/publishing.h"
#include "i18n/translate.h"
#include "link/wire.h"
#include "typing/wedge.h"
#include "ui/chartwindow.h"
#include "ui/lamp.h"
#include "ui/theme.h"
#include "ui/weightdisplay.h"

namespace qan {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
QString translated(const char* value) { return text(translate(value)); }

// Sizes are given in characters: the width of "0" and the line height of
// the element's own font.
int charwidth(const QWidget* widget) { return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')); }
int lineheight(const QWidget* widget) { return QFontMetrics(widget->font()).lineSpacing(); }

// Widths are minimums, so a longer translation is never cut off.
void setwidth(QWidget* widget, int chars, int padding) { widget->setMinimumWidth(chars * charwidth(widget) + padding); }

// Arial where it is installed, else its metric twin. A family that is not
// installed sends Qt through fontconfig's whole fallback search.
// (hasFamily would resolve the name through fontconfig first, as costly.)
QString arial() { return QFontDatabase::families().contains("Arial") ? "Arial" : "Liberation Sans"; }

class Builder {
public:
    explicit Builder(Elements& elements) : elements_(elements) {}

    template <typename Widget>
    Widget* add(const std::string& key, Widget* widget) {
        widget->setObjectName(text(key));
        elements_.bykey[key] = widget;
        return widget;
    }

    QPushButton* button(const std::string& key, const char* label, int chars, bool enabled) {
        auto* widget = add(key, new QPushButton(translated(label)));
        setwidth(widget, chars, 12);
        widget->setEnabled(enabled);
        return widget;
    }

    QGroupBox* frame(const char* title, std::initializer_list<QWidget*> widgets) {
        auto* box = new QGroupBox(translated(title));
        auto* row = new QHBoxLayout(box);
        for (QWidget* widget : widgets) row->addWidget(widget);
        row->addStretch(1);
        return box;
    }

    void menu(QMenuBar* bar, const char* title, std::initializer_list<const char*> items) {
        QMenu* menu = bar->addMenu(translated(title));
        for (const char* item : items) {
            const std::string label = translate(item);
            elements_.menuitems.emplace_back(menu->addAction(text(label)), label);
        }
    }

private:
    Elements& elements_;
};

QLabel* lamp(Builder& build, const std::string& key, const char* face, const char* textcolor, const char* background) {
    auto* widget = build.add(key, new Lamp(QString::fromLatin1(face)));
    QFont font = widget->font();
    // The window's own face: a bold one would be one more font file to load.
    font.setPointSize(14);
    widget->setFont(font);
    widget->setAlignment(Qt::AlignCenter);
    widget->setFixedSize(2 * charwidth(widget) + 10, lineheight(widget) + 4);
    painttext(widget, tocolor(textcolor));
    paintbackground(widget, tocolor(background));
    return widget;
}

// Everything the weight display shows in this run's language. A live
// weight comes from a six-character field, sign included, with up to nine
// decimals, in either unit or the one the settings file brought.
std::vector<std::string> weighttexts(const State& s) {
    std::vector<std::string> texts = {translate("Error"),
                                      translate("wait ") + std::to_string(deletetimeout / 10),
                                      translate("reading"),
                                      "PRINT",
                                      "ADD",
                                      "TOTAL"};
    for (const std::string& unit : {std::string("kg"), std::string("t"), s.settings.get("unit")})
        for (int decimals = 0; decimals <= 9; ++decimals)
            for (const long long value : {-99999LL, 999999LL}) texts.push_back(withdecimals(value, decimals) + unit);
    return texts;
}

// Sized once for its widest text, so neither it nor the lamps beside it move.
// Measured as it is drawn, character by character: shaping every text at
// 80 points would cost start-up time and leave its caches behind.
void sizeweight(WeightDisplay* weight, const State& s) {
    int width = 7 * charwidth(weight);
    for (const std::string& each : weighttexts(s)) width = std::max(width, weight->textwidth(text(each)));
    weight->setFixedSize(width + 2 * weight->margin(), lineheight(weight));
}

QWidget* weightframe(Builder& build, const State& s) {
    auto* weight = build.add("weight", new WeightDisplay);
    weight->setFont(QFont(arial(), 80));
    weight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeweight(weight, s);
    painttext(weight, tocolor("red"));
    paintbackground(weight, tocolor("black"));

    auto* indicators = new QFrame;
    indicators->setFrameShape(QFrame::NoFrame);
    indicators->setLineWidth(0);
    paintbackground(indicators, tocolor("black"));
    auto* column = new QVBoxLayout(indicators);
    column->addWidget(lamp(build, "ready", "  ", "#000", "#FFF"));
    column->addWidget(lamp(build, "pulsegraph", "  ", "#000", "#FFF"));
    column->addWidget(lamp(build, "-flag-tara-", "T", "#000", "#000"));
    column->addWidget(lamp(build, "-flag-add-", "A", "#000", "#000"));
    // The lamps sit flush against the digits: one black display.
    QGroupBox* box = build.frame("weight", {weight, indicators});
    box->layout()->setSpacing(0);
    return box;
}

// Reads the port list again as it opens; the text in the field stays.
class PortBox : public QComboBox {
public:
    explicit PortBox(const PortLister& relist) : relist_(relist) {}

    void showPopup() override {
        if (relist_) setportentries(this, relist_());
        QComboBox::showPopup();
    }

private:
    PortLister relist_;
};

QWidget* connectionframe(Builder& build, const State& s, const PortLister& relist) {
    auto* comport = build.add("comport", new PortBox(relist));
    // Typed text is taken as it is: a port that is not listed can be entered.
    comport->setEditable(true);
    comport->setCompleter(nullptr);
    comport->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& port : s.ports) comport->addItem(text(port));
    comport->setCurrentText(text(s.settings.get("comport")));
    comport->setMinimumContentsLength(40);
    comport->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return build.frame("connection - port", {comport, build.button("-connect-", "Connect", 20, true)});
}

QWidget* channelframe(Builder& build, const State& s) {
    auto* label = new QLabel(translated("Channel:"));
    setwidth(label, 7, 0);
    auto* channel = build.add("-channel-", new QComboBox);
    for (std::string_view each : channels) channel->addItem(QString::fromLatin1(each.data(), each.size()));
    // No saved channel shows as none chosen rather than as a channel the link is not on.
    channel->setCurrentIndex(channel->findText(text(s.settings.get("channel"))));
    channel->setMinimumContentsLength(5);
    channel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return build.frame("channel - data", {label, channel, build.button("-read-", "Read Data", 20, false),
                                          build.button("-del-", "Delete all Data", 20, false)});
}

QWidget* pathframe(Builder& build, const State& s) {
    auto* folder = build.add("folder", new QLineEdit(text(s.settings.get("folder"))));
    setwidth(folder, 42, 8);
    return build.frame("path", {folder, build.button("browser", "Browse", 20, true)});
}

QWidget* remoteframe(Builder& build) {
    return build.frame("remote control",
                       {build.button("-tara-", "Tara", 10, false), build.button("-null-", "Null", 10, false),
                        build.button("-print-", "Print", 10, false), build.button("-add-", "Add", 10, false),
                        build.button("-total-", "Total", 10, false)});
}

QWidget* logframe(Builder& build, const State& s) {
    auto* message = build.add("message", new QPlainTextEdit(text(s.startupmessage)));
    message->setReadOnly(true);
    const int margins = 2 * (message->frameWidth() + static_cast<int>(message->document()->documentMargin()));
    message->setFixedSize(65 * charwidth(message) + margins, 5 * lineheight(message) + margins);
    return build.frame("log", {message});
}

// Qt ticks it on each choice, as the setting it shows is switched.
void checkitem(const Elements& elements, const char* item, bool checked, bool enabled = true) {
    for (const auto& [action, label] : elements.menuitems)
        if (label == translate(item)) {
            action->setCheckable(true);
            action->setChecked(checked);
            action->setEnabled(enabled);
        }
}

}  // namespace

void setportentries(QWidget* comport, const std::vector<std::string>& entries) {
    auto* list = static_cast<QComboBox*>(comport);
    QLineEdit* field = list->lineEdit();
    const QString typed = field->text();
    const int cursor = field->cursorPosition(), from = field->selectionStart(), length = field->selectionLength();
    const QSignalBlocker quiet(list);
    const QSignalBlocker quietfield(field);
    list->clear();
    for (const std::string& port : entries) list->addItem(text(port));
    field->setText(typed);
    if (from >= 0)
        field->setSelection(cursor == from ? from + length : from, cursor == from ? -length : length);
    else
        field->setCursorPosition(cursor);
}

Elements buildlayout(QWidget& window, const State& s, const PortLister& relist) {
    Elements elements;
    Builder build(elements);

    auto* bar = new QMenuBar(&window);
    build.menu(bar, "Settings",
               {"Save Current Settings as default", "Change Unit", typingmenuitem, livemenuitem, brokermenuitem,
                passwordmenuitem, "Find scales", "Exit"});
    checkitem(elements, typingmenuitem, s.settings.get("typeweights") == "yes");
    // It switches back on with the number the settings file named; without one it has nothing to switch.
    const bool liveport = !s.settings.get("liveport").empty();
    checkitem(elements, livemenuitem, liveport, liveport);
    const bool brokerhost = !s.settings.get("mqtthost").empty();
    checkitem(elements, brokermenuitem, brokerhost, brokerhost);
    build.menu(bar, "View", {chartmenuitem});
    build.menu(bar, "Help", {"About..."});
    build.menu(bar, "Language", {"English", "German"});
    build.menu(bar, "Archive", {"Check the archive"});

    auto* frames = new QVBoxLayout(&window);
    frames->setMenuBar(bar);
    // The window fits its frames.
    frames->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* frame : {weightframe(build, s), connectionframe(build, s, relist), channelframe(build, s),
                           pathframe(build, s), remoteframe(build), logframe(build, s)})
        frames->addWidget(frame);
    return elements;
}

}  // namespace qan
