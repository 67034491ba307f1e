#include "history/HistoryWindow.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/CodePage.h"
#include "base/Files.h"
#include "history/HistoryExport.h"
#include "history/HistoryView.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/ShownText.h"

namespace history {

namespace {

// The window's size as "WIDTH HEIGHT", kept in the history it shows.
constexpr const char* kSizePreference = "history window size";
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 560;
// A tooltip line, not a page: the table and the export show a link whole.
constexpr qsizetype kMaxTipChars = 160;

QString Separator() {
    return QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" ");
}

// "kw one · DE · mobile"; a check with the default settings is named by its keyword alone, and
// another site's positions by that site first.
QString SeriesName(const std::string& keyword, int codePage, const SearchSettings& settings,
                   const std::string& compared = {}) {
    QString name = platform::ShownText(keyword, codePage);
    for (const std::string& part : SettingsParts(settings))
        name += Separator() + platform::ShownText(part, codePage);
    if (!compared.empty())
        name = platform::ShownText(compared, codePage) + QStringLiteral(": ") + name;
    return name;
}

QString ShortDateTime(std::int64_t utcSeconds) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(utcSeconds).toLocalTime(),
                                      QLocale::ShortFormat);
}

// An arrow and the number of places; "new" and "lost" as words.
QString MovementShown(const Movement& m) {
    switch (m.kind) {
        case Movement::Up:
            return QChar(0x2191) + QStringLiteral(" ") + QString::number(m.places);
        case Movement::Down:
            return QChar(0x2193) + QStringLiteral(" ") + QString::number(m.places);
        case Movement::Same:
            return QChar(0x2192) + QStringLiteral(" 0");
        case Movement::New:
            return QStringLiteral("new");
        case Movement::Lost:
            return QStringLiteral("lost");
        case Movement::None:
            break;
    }
    return {};
}

// Ascending: lost, worse, unchanged, better, new; nothing to compare first.
qlonglong MovementOrder(const Movement& m) {
    switch (m.kind) {
        case Movement::Up:
            return m.places;
        case Movement::Down:
            return -m.places;
        case Movement::Same:
            return 0;
        case Movement::New:
            return INT_MAX;
        case Movement::Lost:
            return -qlonglong(INT_MAX);
        case Movement::None:
            break;
    }
    return LLONG_MIN;
}

QString FailureShown(const std::string& reason, int codePage) {
    return QStringLiteral("failed: ") + platform::ShownText(reason, codePage);
}

class CheckTable final : public QAbstractTableModel {
public:
    enum Column { kDate, kKeyword, kPosition, kChange, kBest, kLink, kColumns };
    // Each column's order, for sorting: numbers where the text would sort wrongly.
    static constexpr int kSortRole = Qt::UserRole;

    CheckTable(std::vector<TableRow> rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows)) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != kSortRole)) return {};
        const std::size_t row = static_cast<std::size_t>(index.row());
        const TableRow& r = rows_[row];
        const bool sort = role == kSortRole;
        // Positions sort before misses, misses before failures.
        constexpr qlonglong kMiss = INT_MAX, kFailure = qlonglong(INT_MAX) + 1;
        switch (index.column()) {
            case kDate:
                // The rows are newest first: the later of one second is the one stored later.
                if (sort) return qlonglong(rows_.size() - row);
                return ShortDateTime(r.time);
            case kKeyword:
                return SeriesName(r.keyword, r.codePage, r.settings);
            case kPosition:
                if (sort) return r.failed ? kFailure : r.position > 0 ? r.position : kMiss;
                if (r.failed) return FailureShown(r.failure, r.codePage);
                return r.position > 0 ? QString::number(r.position) : QStringLiteral("n/a");
            case kChange:
                if (sort) return MovementOrder(r.movement);
                return MovementShown(r.movement);
            case kBest:
                if (sort) return r.best > 0 ? qlonglong(r.best) : kMiss;
                return r.best > 0 ? QString::number(r.best) : QString();
            default:
                return platform::ShownText(r.link, r.codePage);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const kTitles[] = {"Date",   "Keyword", "Position",
                                              "Change", "Best",    "Link"};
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

// The time under the date, so a label is no wider than the date alone and is never cut short.
QString TimeAxisFormat(TimeAxis::Unit unit) {
    const QString date = QLocale::system().dateFormat(QLocale::ShortFormat);
    switch (unit) {
        case TimeAxis::Days:
            return date;
        case TimeAxis::Minutes:
            return date + QStringLiteral("<br>HH:mm");
        case TimeAxis::Seconds:
            break;
    }
    return date + QStringLiteral("<br>HH:mm:ss");
}

QString Cut(QString text) {
    if (text.size() <= kMaxTipChars) return text;
    text.truncate(kMaxTipChars);
    return text + QChar(0x2026);
}

class HistoryWindow final : public QWidget {
public:
    HistoryWindow(QWidget* owner, HistoryStore& store, HistoryWindowRequest request)
        : QWidget(owner, Qt::Window), store_(store), request_(std::move(request)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("historyWindow"));
        setWindowTitle(QStringLiteral("History - ") +
                       platform::ShownText(request_.site, platform::ActiveCodePage()));

        std::vector<CheckRecord> all;
        for (const std::string& keyword : request_.keywords) {
            std::vector<CheckRecord> checks;
            if (!store_.Checks(request_.site, keyword, request_.codePage, checks)) {
                StoreFailed();
                byKeyword_.clear();
                all.clear();
                break;
            }
            all.insert(all.end(), checks.begin(), checks.end());
            byKeyword_.push_back(std::move(checks));
        }

        view_ = new QChartView(MakeChart(std::make_shared<const ChartData>(BuildChart(byKeyword_))),
                               this);
        view_->setObjectName(QStringLiteral("historyChart"));
        view_->setRenderHint(QPainter::Antialiasing);
        view_->setMinimumHeight(220);
        view_->viewport()->setMouseTracking(true);
        view_->viewport()->installEventFilter(this);

        auto* filter = new QLineEdit(this);
        filter->setObjectName(QStringLiteral("historyFilter"));
        filter->setPlaceholderText(QStringLiteral("Filter by keyword"));
        filter->setClearButtonEnabled(true);

        auto* table = new QTableView(this);
        table->setObjectName(QStringLiteral("historyTable"));
        std::vector<TableRow> rows = TableRows(all);
        // Measured on one date, not on every row: a long history opens as fast as a short one.
        const QString sampleDate = ShortDateTime(rows.empty() ? 0 : rows.front().time);
        auto* proxy = new QSortFilterProxyModel(table);
        proxy->setSourceModel(new CheckTable(std::move(rows), proxy));
        proxy->setSortRole(CheckTable::kSortRole);
        proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy->setFilterKeyColumn(CheckTable::kKeyword);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        connect(filter, &QLineEdit::textChanged, proxy,
                &QSortFilterProxyModel::setFilterFixedString);
        table->setModel(proxy);
        table->setSortingEnabled(true);
        table->sortByColumn(CheckTable::kDate, Qt::DescendingOrder);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->horizontalHeader()->setStretchLastSection(true);
        const int pad = 3 * table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        table->setColumnWidth(CheckTable::kDate,
                              table->fontMetrics().horizontalAdvance(sampleDate) + pad);
        table->setColumnWidth(CheckTable::kKeyword, 130);
        for (int column : {CheckTable::kPosition, CheckTable::kChange, CheckTable::kBest})
            table->setColumnWidth(
                column, table->fontMetrics().horizontalAdvance(QStringLiteral("Position")) + pad);

        auto* compareButton = new QPushButton(QStringLiteral("Compare with..."), this);
        compareButton->setObjectName(QStringLiteral("historyCompare"));
        connect(compareButton, &QPushButton::clicked, this, [this] { Compare(); });
        auto* exportButton = new QPushButton(QStringLiteral("Export..."), this);
        exportButton->setObjectName(QStringLiteral("historyExport"));
        connect(exportButton, &QPushButton::clicked, this, [this] { Export(); });

        // Escape, and the desktop's own close keys, as in any window of its kind.
        new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] { close(); });
        new QShortcut(QKeySequence::Close, this, this, [this] { close(); });

        auto* buttons = new QHBoxLayout;
        filter->setMinimumWidth(filter->fontMetrics().averageCharWidth() * 28);
        buttons->addWidget(filter);
        buttons->addStretch();
        buttons->addWidget(compareButton);
        buttons->addWidget(exportButton);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(view_, 3);
        layout->addLayout(buttons);
        layout->addWidget(table, 2);
        ReadSize();
    }

    ~HistoryWindow() override {
        // Kept when it changed, whether the user closed the window or it closes with its owner.
        if (size() == shownSize_) return;
        const std::string value =
            std::to_string(size().width()) + " " + std::to_string(size().height());
        if (!store_.WritePreference(kSizePreference, value)) StoreFailed();
    }

private:
    void StoreFailed() {
        if (request_.storeFailed) request_.storeFailed();
    }

    void ReadSize() {
        int width = kDefaultWidth, height = kDefaultHeight;
        std::string value;
        bool found = false;
        if (!store_.ReadPreference(kSizePreference, value, found)) StoreFailed();
        int w = 0, h = 0;
        char rest = 0;
        // A size no screen has is somebody's typing, not ours.
        if (found && std::sscanf(value.c_str(), "%d %d%c", &w, &h, &rest) == 2 && w > 0 && h > 0 &&
            w <= 16384 && h <= 16384) {
            width = w;
            height = h;
        }
        resize(width, height);
        shownSize_ = size();
    }

    QString ToolTip(const ChartSeries& s, const ChartPoint& p) const {
        QStringList lines;
        lines << ShortDateTime(p.time) << SeriesName(s.keyword, s.codePage, s.settings, s.compared);
        if (p.failed)
            lines << FailureShown(p.failure, s.codePage);
        else
            lines << QStringLiteral("Position: ") +
                         (p.position > 0 ? QString::number(p.position) : QStringLiteral("n/a"));
        if (p.movement.kind != Movement::None)
            lines << QStringLiteral("Change: ") + MovementShown(p.movement);
        if (!p.link.empty()) lines << Cut(platform::ShownText(p.link, s.codePage));
        // Rich text with everything escaped, so a keyword such as "<b>" reads as typed.
        QString html = QStringLiteral("<p style='white-space:pre'>");
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) html += QStringLiteral("<br>");
            html += lines[i].toHtmlEscaped();
        }
        return html + QStringLiteral("</p>");
    }

    // The tooltip of the point under the pointer, the nearest within a few pixels: markers on
    // the chart's edges are half outside it, where the series themselves never hear the mouse.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_->viewport() && event->type() == QEvent::MouseMove)
            PointAt(static_cast<QMouseEvent*>(event)->position());
        else if (watched == view_->viewport() && event->type() == QEvent::Leave)
            QToolTip::hideText();
        return QWidget::eventFilter(watched, event);
    }

    void PointAt(const QPointF& pointer) {
        constexpr double kReach = 8;
        const QPointF scene = view_->mapToScene(pointer.toPoint());
        const Tip* nearest = nullptr;
        double best = kReach * kReach;
        for (const Tip& tip : tips_) {
            const QPointF d = view_->chart()->mapToPosition(tip.value, tip.series) - scene;
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (distance <= best) {
                best = distance;
                nearest = &tip;
            }
        }
        if (nearest == nullptr) {
            QToolTip::hideText();
            return;
        }
        const QPoint where = view_->mapToGlobal(
            view_->mapFromScene(view_->chart()->mapToPosition(nearest->value, nearest->series)));
        QToolTip::showText(where, ToolTip(*nearest->s, *nearest->p), view_);
    }

    // The tooltips read their points from shown, kept until the next chart.
    QChart* MakeChart(std::shared_ptr<const ChartData> shown) {
        tips_.clear();
        shown_ = shown;
        auto* chart = new QChart;
        chart->setAnimationOptions(QChart::NoAnimation);
        const TimeAxis time = ChooseTimeAxis(shown->firstTime, shown->lastTime);
        auto* x = new QDateTimeAxis;
        x->setFormat(TimeAxisFormat(time.unit));
        x->setTickCount(time.labels);
        x->setRange(QDateTime::fromSecsSinceEpoch(time.first),
                    QDateTime::fromSecsSinceEpoch(time.last));
        auto* y = new QValueAxis;
        y->setReverse(true);  // position 1 at the top
        y->setRange(shown->axisMin, shown->axisMax);
        y->setLabelFormat(QStringLiteral("%d"));
        y->setTickType(QValueAxis::TicksDynamic);
        y->setTickAnchor(0);
        y->setTickInterval(PositionStep(shown->axisMin, shown->axisMax));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);

        for (std::size_t i = 0; i < shown->series.size(); ++i) {
            const ChartSeries& s = shown->series[i];
            const QString name = SeriesName(s.keyword, s.codePage, s.settings, s.compared);
            const QColor color = SeriesColor(i);
            std::size_t count = s.misses.size() + s.failures.size();
            for (const auto& segment : s.segments) count += segment.size();
            // Points drawn while there are few enough to tell apart.
            const bool dots = count <= 60;
            bool named = false;
            auto attach = [&](QXYSeries* series, const std::vector<ChartPoint>& points) {
                series->setColor(color);
                series->setName(name);
                chart->addSeries(series);
                series->attachAxis(x);
                series->attachAxis(y);
                // One legend entry per series, whatever number of pieces its line is drawn in.
                // The legend reads its label as markup; a keyword is plain text ("vector<int>").
                for (QLegendMarker* m : chart->legend()->markers(series)) {
                    m->setLabel(name.toHtmlEscaped());
                    if (named) m->setVisible(false);
                }
                named = true;
                for (qsizetype p = 0; p < series->count(); ++p)
                    tips_.push_back(
                        {series, series->at(p), &s, &points[static_cast<std::size_t>(p)]});
            };
            auto pointsOf = [](const std::vector<ChartPoint>& points, int edge) {
                QList<QPointF> list;
                list.reserve(static_cast<qsizetype>(points.size()));
                for (const ChartPoint& p : points)
                    list.append(QPointF(static_cast<double>(p.time) * 1000.0,
                                        edge > 0 ? edge : p.position));
                return list;
            };
            for (const std::vector<ChartPoint>& segment : s.segments) {
                auto* line = new QLineSeries;
                line->replace(pointsOf(segment, 0));
                if (dots || segment.size() == 1) line->setPointsVisible(true);
                attach(line, segment);
                if (!s.compared.empty()) {
                    QPen pen = line->pen();
                    pen.setStyle(Qt::DashLine);
                    line->setPen(pen);
                }
            }
            if (!s.misses.empty()) {
                auto* misses = new QScatterSeries;
                misses->setObjectName(QStringLiteral("misses"));
                misses->setMarkerSize(7);
                misses->replace(pointsOf(s.misses, shown->axisMax));
                attach(misses, s.misses);
            }
            if (!s.failures.empty()) {
                // Not a miss: the check learnt nothing about the rank.
                auto* failures = new QScatterSeries;
                failures->setObjectName(QStringLiteral("failures"));
                failures->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
                failures->setMarkerSize(10);
                failures->replace(pointsOf(s.failures, shown->axisMax));
                attach(failures, s.failures);
                failures->setBorderColor(Qt::black);
            }
        }
        return chart;
    }

    void ShowChart() {
        QChart* old = view_->chart();
        view_->setChart(MakeChart(
            std::make_shared<const ChartData>(BuildChart(byKeyword_, compared_, comparedText_))));
        delete old;
    }

    void Compare() {
        std::string text = comparedText_;
        if (!platform::InputQuery("Compare with", "Domain or URL text", text)) return;
        std::vector<std::vector<CheckRecord>> compared;
        if (!text.empty()) {
            for (const std::string& keyword : request_.keywords) {
                std::vector<CheckRecord> checks;
                if (!store_.Checks(request_.site, keyword, request_.codePage, checks, true)) {
                    StoreFailed();
                    return;
                }
                compared.push_back(ComparedChecks(checks, text));
            }
        }
        compared_ = std::move(compared);
        comparedText_ = text;
        ShowChart();
    }

    void Export() {
        std::string path;
        if (!request_.chooseExportFile || !request_.chooseExportFile(path)) return;
        std::string csv;
        if (!ResultPagesCsv(store_, request_.site, request_.keywords, request_.codePage, csv)) {
            StoreFailed();
            return;
        }
        try {
            platform::WriteFileInPlace(path, csv, platform::kNamedWriteError);
        } catch (const std::exception& e) {
            platform::ShowErrorBox(e.what());
        }
    }

    HistoryStore& store_;
    HistoryWindowRequest request_;
    QChartView* view_ = nullptr;
    std::vector<std::vector<CheckRecord>> byKeyword_;
    std::vector<std::vector<CheckRecord>> compared_;
    std::string comparedText_;
    // What the chart shows, and each of its points with the series it is drawn in.
    std::shared_ptr<const ChartData> shown_;
    struct Tip {
        QXYSeries* series;
        QPointF value;
        const ChartSeries* s;
        const ChartPoint* p;
    };
    std::vector<Tip> tips_;
    QSize shownSize_;  // as opened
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
