#include "history/HistoryWindow.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>
#include <cmath>

#include "history/HistoryExport.h"
#include "history/HistoryView.h"
#include "base/Classes.h"
#include "base/CodePage.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "base/Files.h"
#include "platform/ShownText.h"

namespace history {

namespace {

// A keyword is shown in the code page it was typed in, whatever the code page is today.
QString FromCodePage(std::string_view bytes, int codePage) {
    const platform::CodePageData* data = platform::FindCodePageData(codePage);
    if (data == nullptr) data = platform::FindCodePageData(1252);
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (unsigned char b : bytes) *out++ = QChar(data->toWide[b]);
    return text;
}

// The table and the legend draw at most what a line can show; the store and the export keep all.
QString ShownFromCodePage(std::string_view bytes, int codePage) {
    if (bytes.size() <= platform::kMaxShownChars) return FromCodePage(bytes, codePage);
    return FromCodePage(bytes.substr(0, platform::kMaxShownChars), codePage) + QChar(0x2026);
}

QString ShortDateTime(std::int64_t utcSeconds) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(utcSeconds).toLocalTime(),
                                      QLocale::ShortFormat);
}

class CheckTable final : public QAbstractTableModel {
public:
    CheckTable(std::vector<TableRow> rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows)) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const TableRow& r = rows_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                return ShortDateTime(r.time);
            case 1:
                return ShownFromCodePage(r.keyword, r.codePage);
            case 2:
                return r.position > 0 ? QString::number(r.position) : QStringLiteral("n/a");
            case 3:
                return r.best > 0 ? QString::number(r.best) : QString();
            default:
                return ShownFromCodePage(r.link, r.codePage);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const kTitles[] = {"Date", "Keyword", "Position", "Best", "Link"};
        return QString::fromLatin1(kTitles[section]);
    }

private:
    std::vector<TableRow> rows_;
};

QColor SeriesColor(std::size_t i) {
    static const QColor kColors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                     QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                     QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
    return kColors[i % std::size(kColors)];
}

QChart* MakeChart(const ChartData& data) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* x = new QDateTimeAxis;
    x->setFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    std::int64_t first = data.firstTime, last = data.lastTime;
    // A single moment still gets a day either side, so its point is not drawn on the frame.
    if (last <= first) {
        first -= 12 * 3600;
        last += 12 * 3600;
    }
    x->setRange(QDateTime::fromSecsSinceEpoch(first), QDateTime::fromSecsSinceEpoch(last));
    auto* y = new QValueAxis;
    y->setReverse(true);  // position 1 at the top
    y->setRange(data.axisMin, data.axisMax);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(1);
    y->setTickInterval(std::max(1.0, std::ceil((data.axisMax - data.axisMin) / 8.0)));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    for (std::size_t i = 0; i < data.series.size(); ++i) {
        const ChartSeries& s = data.series[i];
        const QString name = ShownFromCodePage(s.keyword, s.codePage);
        const QColor color = SeriesColor(i);
        bool named = false;
        auto attach = [&](QXYSeries* series) {
            series->setColor(color);
            series->setName(name);
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
            // One legend entry per keyword, whatever number of pieces its line is drawn in.
            // The legend reads its label as markup; a keyword is plain text ("vector<int>").
            for (QLegendMarker* m : chart->legend()->markers(series)) {
                m->setLabel(name.toHtmlEscaped());
                if (named) m->setVisible(false);
            }
            named = true;
        };
        for (const std::vector<ChartPoint>& segment : s.segments) {
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(segment.size()));
            for (const ChartPoint& p : segment)
                points.append(QPointF(static_cast<double>(p.time) * 1000.0, p.position));
            auto* line = new QLineSeries;
            line->replace(points);
            if (segment.size() == 1) line->setPointsVisible(true);
            attach(line);
        }
        if (!s.misses.empty()) {
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(s.misses.size()));
            for (std::int64_t t : s.misses)
                points.append(QPointF(static_cast<double>(t) * 1000.0, data.axisMax));
            auto* misses = new QScatterSeries;
            misses->setObjectName(QStringLiteral("misses"));
            misses->setMarkerSize(7);
            misses->replace(points);
            attach(misses);
        }
    }
    return chart;
}

class HistoryWindow final : public QWidget {
public:
    HistoryWindow(QWidget* owner, HistoryStore& store, HistoryWindowRequest request)
        : QWidget(owner, Qt::Window), store_(store), request_(std::move(request)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("historyWindow"));
        setWindowTitle(QStringLiteral("History - ") +
                       ShownFromCodePage(request_.site, platform::ActiveCodePage()));

        std::vector<std::vector<CheckRecord>> byKeyword;
        std::vector<CheckRecord> all;
        for (const std::string& keyword : request_.keywords) {
            std::vector<CheckRecord> checks;
            if (!store_.Checks(request_.site, keyword, request_.codePage, checks)) {
                if (request_.storeFailed) request_.storeFailed();
                byKeyword.clear();
                all.clear();
                break;
            }
            all.insert(all.end(), checks.begin(), checks.end());
            byKeyword.push_back(std::move(checks));
        }

        auto* view = new QChartView(MakeChart(BuildChart(byKeyword)), this);
        view->setObjectName(QStringLiteral("historyChart"));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(220);

        auto* table = new QTableView(this);
        table->setObjectName(QStringLiteral("historyTable"));
        std::vector<TableRow> rows = TableRows(all);
        // Measured on one date, not on every row: a long history opens as fast as a short one.
        const QString sampleDate = ShortDateTime(rows.empty() ? 0 : rows.front().time);
        table->setModel(new CheckTable(std::move(rows), table));
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->horizontalHeader()->setStretchLastSection(true);
        const int pad = 3 * table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        table->setColumnWidth(0, table->fontMetrics().horizontalAdvance(sampleDate) + pad);
        table->setColumnWidth(1, 130);
        for (int column : {2, 3})
            table->setColumnWidth(
                column, table->fontMetrics().horizontalAdvance(QStringLiteral("Position")) + pad);

        auto* exportButton = new QPushButton(QStringLiteral("Export..."), this);
        exportButton->setObjectName(QStringLiteral("historyExport"));
        connect(exportButton, &QPushButton::clicked, this, [this] { Export(); });

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(exportButton);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(view, 3);
        layout->addWidget(table, 2);
        layout->addLayout(buttons);
        resize(640, 520);
    }

private:
    void Export() {
        std::string path;
        if (!request_.chooseExportFile || !request_.chooseExportFile(path)) return;
        std::string csv;
        if (!ResultPagesCsv(store_, request_.site, request_.keywords, request_.codePage, csv)) {
            if (request_.storeFailed) request_.storeFailed();
            return;
        }
        try {
            platform::WriteFileInPlace(path, csv);
        } catch (const std::exception& e) {
            platform::ShowErrorBox(e.what());
        }
    }

    HistoryStore& store_;
    HistoryWindowRequest request_;
};

}  // namespace

void OpenHistoryWindow(platform::TForm& owner, HistoryStore& store, HistoryWindowRequest request) {
    auto* window = new HistoryWindow(owner.Widget(), store, std::move(request));
    window->show();
}

void CloseHistoryWindows(platform::TForm& owner) {
    for (QWidget* window : owner.Widget()->findChildren<QWidget*>(QStringLiteral("historyWindow"),
                                                                  Qt::FindDirectChildrenOnly))
        delete window;
}

}  // namespace history
