#include "ui/qtchartwindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "chart/export.h"
#include "chart/paint.h"
#include "i18n/translate.h"

namespace qan {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
QString translated(const char* value) { return text(translate(value)); }

// At most this often a second the chart is drawn anew.
constexpr int mostrepaints = 30;

class ChartCanvas : public QWidget {
public:
    ChartView view;
    int paints = 0;

    ChartCanvas() {
        setObjectName("chart");
        setAccessibleName(translated("Live weight"));
        setMinimumSize(480, 240);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        setProperty("paints", paints);
        QPainter painter(this);
        paintchart(painter, rect(), view);
    }
};

class HistogramCanvas : public QWidget {
public:
    HistogramView view;

    HistogramCanvas() {
        setObjectName("histogram");
        setAccessibleName(translated("Histogram"));
        setMinimumSize(480, 180);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painthistogram(painter, rect(), view);
    }
};

class Frame : public QWidget {
public:
    std::function<void()> closing;

    // A window of its own, not a child of the main one: the main window's
    // elements are found among its children alone.
    Frame() : QWidget(nullptr, Qt::Window) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (closing) closing();
        event->accept();
    }
};

std::string placeof(const QWidget& window) {
    const QRect place = window.geometry();
    return std::to_string(place.x()) + "," + std::to_string(place.y()) + "," + std::to_string(place.width()) + "," +
           std::to_string(place.height());
}

// A place whose middle is on no screen would open the window where nobody sees it.
bool placefrom(const std::string& place, QRect& rect) {
    int x = 0, y = 0, w = 0, h = 0;
    char end = 0;
    if (std::sscanf(place.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &end) != 4 || w <= 0 || h <= 0) return false;
    rect = QRect(x, y, w, h);
    return QGuiApplication::screenAt(rect.center()) != nullptr;
}

class QtChartWindow : public ChartWindow {
public:
    QtChartWindow(const QIcon& icon, ChartEvents events) : events_(std::move(events)) {
        frame_.setObjectName("chartwindow");
        frame_.setWindowTitle(translated("Chart and statistics"));
        frame_.setWindowIcon(icon);
        build();
        frame_.closing = [this] {
            timer_.stop();
            shown_ = false;
            if (!closing_) events_(chartclosedevent, placeof(frame_));
        };
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &frame_, [this] { redraw(); });
    }

    void open(const std::string& place) override {
        QRect rect;
        if (!frame_.isVisible() && !place.empty() && placefrom(place, rect)) frame_.setGeometry(rect);
        frame_.show();
        shown_ = true;
        frame_.raise();
        frame_.activateWindow();
        redraw();
    }

    // Open until closed: the main window closing may hide it first.
    bool isopen() const override { return shown_; }
    std::string place() const override { return placeof(frame_); }

    void setview(const ChartView& view) override {
        chart_->view = view;
        for (QAbstractButton* button : spans_->buttons())
            button->setChecked(spans_->id(button) == static_cast<int>(view.span.count() / 1000));
        redraw();
    }

    // Frames come ten a second or more: a frame after a quiet interval is
    // drawn at once, the ones within the interval after it together at its end.
    void changed() override {
        if (!frame_.isVisible() || timer_.isActive()) return;
        constexpr qint64 interval = 1000 / mostrepaints;
        const qint64 since = drawn_.isValid() ? drawn_.elapsed() : interval;
        if (since >= interval) {
            redraw();
            return;
        }
        timer_.start(static_cast<int>(interval - since));
    }

    void setstatistics(const StatisticsShown& shown) override {
        source_->setText(translated("Source:") + " " + text(shown.source));
        summary_->setText(text(shown.summary));
        summary_->setAccessibleDescription(summary_->text());
        // Rows the program fills in raise no choice of a group.
        const QSignalBlocker quiet(table_);
        table_->clear();
        table_->setColumnCount(static_cast<int>(shown.header.size()));
        table_->setRowCount(static_cast<int>(shown.rows.size()));
        for (std::size_t column = 0; column < shown.header.size(); ++column)
            table_->setHorizontalHeaderItem(static_cast<int>(column), new QTableWidgetItem(text(shown.header[column])));
        for (std::size_t row = 0; row < shown.rows.size(); ++row)
            for (std::size_t column = 0; column < shown.rows[row].size(); ++column) {
                auto* item = new QTableWidgetItem(text(shown.rows[row][column]));
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                if (column >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(static_cast<int>(row), static_cast<int>(column), item);
            }
        table_->resizeColumnsToContents();
        if (!shown.rows.empty()) table_->selectRow(static_cast<int>(shown.group));
        histogram_->view = shown.histogram;
        histogram_->setAccessibleDescription(shown.rows.empty() ? QString()
                                                                : text(shown.rows[shown.group][0] + " " +
                                                                       shown.rows[shown.group][1]));
        histogram_->update();
    }

    std::string exportchart(const std::filesystem::path& path) override {
        ChartExport options;
        options.title = translate("Chart and statistics");
        options.description = describechart(chart_->view);
        options.pixelratio = chart_->devicePixelRatioF();
        const ChartView view = chart_->view;
        return qan::exportchart(
            path, chart_->size(), [view](QPainter& painter, const QRectF& bounds) { paintchart(painter, bounds, view); },
            options);
    }

    void close() override {
        closing_ = true;
        frame_.close();
        closing_ = false;
    }

private:
    void redraw() {
        if (!frame_.isVisible()) return;
        drawn_.start();
        chart_->setAccessibleDescription(text(describechart(chart_->view)));
        chart_->update();
    }

    QPushButton* button(QLayout* row, const char* label, const char* name) {
        auto* widget = new QPushButton(translated(label));
        widget->setObjectName(name);
        row->addWidget(widget);
        return widget;
    }

    // Opened with open(): the loop goes on while the operator chooses.
    void choose(const char* title, const QStringList& filters, QFileDialog::AcceptMode mode, const char* key,
                const QString& suffix) {
        if (dialog_) {
            dialog_->raise();
            return;
        }
        auto* dialog = new QFileDialog(&frame_, translated(title));
        dialog->setObjectName("chart-file-dialog");
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(mode);
        dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setNameFilters(filters);
        if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
        QObject::connect(dialog, &QFileDialog::fileSelected, &frame_, [this, key](const QString& file) {
            events_(key, QDir::toNativeSeparators(file).toStdString());
        });
        dialog_ = dialog;
        dialog->open();
    }

    void build() {
        auto* column = new QVBoxLayout(&frame_);

        auto* spanrow = new QHBoxLayout;
        spanrow->addWidget(new QLabel(translated("Span:")));
        spans_ = new QButtonGroup(&frame_);
        for (const auto span : chartspans) {
            auto* choice = new QRadioButton(text(spantext(span)));
            choice->setObjectName("span-" + QString::number(span.count()));
            spans_->addButton(choice, static_cast<int>(span.count()));
            spanrow->addWidget(choice);
        }
        spanrow->addStretch(1);
        QObject::connect(spans_, &QButtonGroup::idClicked, &frame_,
                         [this](int seconds) { events_(chartspanevent, std::to_string(seconds)); });
        QPushButton* exportchart = button(spanrow, "Export chart...", "export-chart");
        QObject::connect(exportchart, &QPushButton::clicked, &frame_, [this] {
            choose("Export chart", {translated("PNG picture (*.png)"), translated("SVG drawing (*.svg)")},
                   QFileDialog::AcceptSave, chartexportevent, "png");
        });
        column->addLayout(spanrow);

        chart_ = new ChartCanvas;
        column->addWidget(chart_, 3);

        auto* statistics = new QGroupBox(translated("Statistics"));
        auto* inside = new QVBoxLayout(statistics);
        auto* sourcerow = new QHBoxLayout;
        source_ = new QLabel;
        source_->setObjectName("source");
        source_->setTextFormat(Qt::PlainText);
        sourcerow->addWidget(source_);
        sourcerow->addStretch(1);
        QPushButton* run = button(sourcerow, "This run", "source-run");
        QObject::connect(run, &QPushButton::clicked, &frame_, [this] { events_(chartrunevent, {}); });
        QPushButton* today = button(sourcerow, "Today", "source-today");
        QObject::connect(today, &QPushButton::clicked, &frame_, [this] { events_(charttodayevent, {}); });
        QPushButton* file = button(sourcerow, "File...", "source-file");
        QObject::connect(file, &QPushButton::clicked, &frame_, [this] {
            choose("Statistics of a file", {translated("Journal and download files (*.csv)"), translated("All files (*)")},
                   QFileDialog::AcceptOpen, chartfileevent, {});
        });
        QPushButton* recompute = button(sourcerow, "Recompute", "recompute");
        QObject::connect(recompute, &QPushButton::clicked, &frame_, [this] { events_(chartrecomputeevent, {}); });
        QPushButton* exportcsv = button(sourcerow, "Export statistics...", "export-statistics");
        QObject::connect(exportcsv, &QPushButton::clicked, &frame_, [this] {
            choose("Export statistics", {translated("CSV file (*.csv)")}, QFileDialog::AcceptSave,
                   statisticsexportevent, "csv");
        });
        inside->addLayout(sourcerow);

        summary_ = new QLabel;
        summary_->setObjectName("summary");
        summary_->setTextFormat(Qt::PlainText);
        summary_->setAccessibleName(translated("Summary"));
        inside->addWidget(summary_);

        table_ = new QTableWidget;
        table_->setObjectName("statistics");
        table_->setAccessibleName(translated("Statistics"));
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->verticalHeader()->setVisible(false);
        table_->setMinimumHeight(120);
        QObject::connect(table_, &QTableWidget::currentCellChanged, &frame_, [this](int row, int, int before, int) {
            if (row >= 0 && row != before) events_(chartgroupevent, std::to_string(row));
        });
        inside->addWidget(table_, 1);

        histogram_ = new HistogramCanvas;
        inside->addWidget(histogram_, 2);
        column->addWidget(statistics, 4);
        frame_.resize(820, 760);
    }

    Frame frame_;
    ChartEvents events_;
    ChartCanvas* chart_ = nullptr;
    HistogramCanvas* histogram_ = nullptr;
    QButtonGroup* spans_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer timer_;
    // Since the last redraw asked for.
    QElapsedTimer drawn_;
    QPointer<QFileDialog> dialog_;
    // The program closes it: its place is taken by the core, not sent.
    bool closing_ = false;
    bool shown_ = false;
};

}  // namespace

std::unique_ptr<ChartWindow> makeqtchartwindow(const QIcon& icon, ChartEvents events) {
    return std::make_unique<QtChartWindow>(icon, std::move(events));
}

}  // namespace qan
