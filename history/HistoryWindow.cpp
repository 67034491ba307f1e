#include "history/HistoryWindow.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsPathItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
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
#include <numeric>

#include "base/CodePage.h"
#include "base/Files.h"
#include "history/HistoryExport.h"
#include "history/HistoryView.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/EventHook.h"
#include "platform/ShownText.h"

namespace history {

namespace {

// The window's size as "WIDTH HEIGHT", kept in the history it shows.
constexpr const char* kSizePreference = "history window size";
constexpr int kDefaultWidth = 860;
constexpr int kDefaultHeight = 560;
// A tooltip line, not a page: the table and the export show a link whole.
constexpr qsizetype kMaxTipChars = 160;

QString Separator() {
    return QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" ");
}

// "kw one · DE · mobile"; a check with the default settings is named by its keyword alone, and
// another site's positions by that site first.
QString SeriesName(const std::string& keyword, int codePage, const text::SearchSettings& settings,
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

QString FailureShown(std::string_view reason, int codePage) {
    return QStringLiteral("failed: ") + platform::ShownText(reason, codePage);
}

// The blocks of a result page in words, in the order of PageFeature.
const char* const kBlockWords[] = {"featured snippet", "People also ask", "local pack",
                                   "top stories",      "videos",          "images",
                                   "AI overview",      "shopping"};
static_assert(std::size(kBlockWords) == static_cast<std::size_t>(text::PageFeature::Ads));

// The blocks that can hold the site, as the chart marks the checks where they did: a letter in a
// box of its own above the check's point, named in the legend, so no colour has to tell them.
struct HeldBlock {
    text::PageFeature feature;
    char letter;
    const char* legend;
};
constexpr HeldBlock kHeldBlocks[] = {
    {text::PageFeature::FeaturedSnippet, 'F', "Site in the featured snippet"},
    {text::PageFeature::LocalPack, 'L', "Site in the local pack"},
    {text::PageFeature::AiOverview, 'A', "Site in the AI overview"},
};

// What the features column's text means, for its tooltip.
QString FeaturesTip(const CompactCheck& check) {
    if (check.failed) return {};
    const std::optional<text::PageFeatures> features = check.Features();
    if (!features)
        return QStringLiteral(
            "Not known: the check was kept before Placewatch noted the blocks "
            "of a result page");
    QStringList parts;
    for (std::size_t i = 0; i < std::size(kBlockWords); ++i) {
        const auto block = static_cast<text::PageFeature>(i);
        if (!features->Has(block) && !features->Holds(block)) continue;
        QString part = QString::fromLatin1(kBlockWords[i]);
        if (features->Holds(block)) part += QStringLiteral(" (holds the site)");
        parts << part;
    }
    if (features->ads > 0)
        parts << (features->ads == 1 ? QStringLiteral("1 ad")
                                     : QString::number(features->ads) + QStringLiteral(" ads"));
    if (parts.isEmpty()) return QStringLiteral("The first page showed none of the blocks, no ads");
    return QStringLiteral("First page: ") + parts.join(QStringLiteral(", "));
}

// The checks' rows, each formatted only when the view asks for it, sorted by a permutation of
// the rows: 100,000 checks open without a text made or a row copied.
class CheckTable final : public QAbstractTableModel {
public:
    // The features after the link, as in the exports: a row copied keeps its first columns.
    enum Column { kDate, kKeyword, kPosition, kChange, kBest, kLink, kFeatures, kColumns };
    // Each column's order, for sorting: numbers where the text would sort wrongly.
    static constexpr int kSortRole = Qt::UserRole;

    // lists must outlive the table.
    CheckTable(std::vector<const CompactChecks*> lists, QObject* parent)
        : QAbstractTableModel(parent), lists_(std::move(lists)), entries_(TableEntries(lists_)) {
        order_.resize(entries_.size());
        std::iota(order_.begin(), order_.end(), 0);
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(order_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kColumns;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::ToolTipRole && index.column() == kFeatures)
            return FeaturesTip(CheckAt(order_[static_cast<std::size_t>(index.row())]));
        if (role != Qt::DisplayRole && role != kSortRole) return {};
        const std::size_t entry = order_[static_cast<std::size_t>(index.row())];
        if (role == kSortRole) {
            if (ByText(index.column())) return Shown(entry, index.column());
            return SortKey(entry, index.column());
        }
        return Shown(entry, index.column());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const kTitles[] = {"Date", "Keyword", "Position", "Change",
                                              "Best", "Link",    "Features"};
        return QString::fromLatin1(kTitles[section]);
    }

    // Stable, from the newest-first order, so rows of one key stay newest first; the texts are
    // compared ignoring letter case.
    void sort(int column, Qt::SortOrder order) override {
        std::vector<std::size_t> sorted(entries_.size());
        std::iota(sorted.begin(), sorted.end(), 0);
        const bool descending = order == Qt::DescendingOrder;
        if (column == kDate) {
            // Newest first already.
            if (!descending) std::reverse(sorted.begin(), sorted.end());
        } else if (ByText(column)) {
            std::vector<QString> keys(entries_.size());
            for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = Shown(i, column);
            std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
                const int c = keys[a].compare(keys[b], Qt::CaseInsensitive);
                return descending ? c > 0 : c < 0;
            });
        } else if (column >= 0 && column < kColumns) {
            std::vector<qlonglong> keys(entries_.size());
            for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = SortKey(i, column);
            std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
                return descending ? keys[a] > keys[b] : keys[a] < keys[b];
            });
        }
        if (sorted == order_) return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> rowOf(order_.size());
        for (std::size_t row = 0; row < sorted.size(); ++row) rowOf[sorted[row]] = int(row);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& i : before)
            after.append(index(rowOf[order_[std::size_t(i.row())]], i.column()));
        order_ = std::move(sorted);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    const CompactCheck& CheckAt(std::size_t entry) const {
        return lists_[entries_[entry].list]->checks[entries_[entry].check];
    }

    static bool ByText(int column) {
        return column == kKeyword || column == kFeatures || column == kLink;
    }

    QString Shown(std::size_t entry, int column) const {
        const TableEntry& e = entries_[entry];
        const CompactChecks& list = *lists_[e.list];
        const CompactCheck& c = list.checks[e.check];
        const CompactChecks::Series& s = list.SeriesOf(c);
        switch (column) {
            case kDate:
                return ShortDateTime(c.time);
            case kKeyword:
                return SeriesName(s.keyword, s.codePage, s.settings);
            case kPosition:
                if (c.failed) return FailureShown(list.Text(c.failure), s.codePage);
                return c.position > 0 ? QString::number(c.position) : QStringLiteral("n/a");
            case kChange:
                return MovementShown(e.movement);
            case kBest:
                return e.best > 0 ? QString::number(e.best) : QString();
            case kLink:
                return platform::ShownText(list.Text(c.link), s.codePage);
            default:
                return QString::fromStdString(FeaturesShown(c));
        }
    }

    qlonglong SortKey(std::size_t entry, int column) const {
        const TableEntry& e = entries_[entry];
        const CompactCheck& c = lists_[e.list]->checks[e.check];
        // Positions sort before misses, misses before failures.
        constexpr qlonglong kMiss = INT_MAX, kFailure = qlonglong(INT_MAX) + 1;
        switch (column) {
            case kDate:
                // Newest first: the later of one second is the one stored later.
                return qlonglong(entries_.size() - entry);
            case kPosition:
                return c.failed ? kFailure : c.position > 0 ? c.position : kMiss;
            case kChange:
                return MovementOrder(e.movement);
            case kBest:
                return e.best > 0 ? qlonglong(e.best) : kMiss;
            default:
                return 0;
        }
    }

    std::vector<const CompactChecks*> lists_;
    std::vector<TableEntry> entries_;  // newest first
    std::vector<std::size_t> order_;   // the entry shown in each row
};

// Filters by keyword; the sorting is the table's own, which knows its keys without texts.
class CheckFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void sort(int column, Qt::SortOrder order) override {
        if (sourceModel() != nullptr) sourceModel()->sort(column, order);
    }
};

// The Okabe-Ito colours that read on a light chart, told apart with red-green colour blindness too;
// black and yellow are left out, the one too like the axes, the other too faint.
QColor SeriesColor(std::size_t i) {
    static const QColor kColors[] = {QColor(0x00, 0x72, 0xb2), QColor(0xe6, 0x9f, 0x00),
                                     QColor(0x00, 0x9e, 0x73), QColor(0xd5, 0x5e, 0x00),
                                     QColor(0xcc, 0x79, 0xa7), QColor(0x56, 0xb4, 0xe9)};
    return kColors[i % std::size(kColors)];
}

// And a shape each, so two series never rest on colour alone; the triangle marks failures. Five
// shapes against six colours: the first thirty series differ in both together.
QScatterSeries::MarkerShape SeriesShape(std::size_t i) {
    static const QScatterSeries::MarkerShape kShapes[] = {
        QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle,
        QScatterSeries::MarkerShapeRotatedRectangle, QScatterSeries::MarkerShapePentagon,
        QScatterSeries::MarkerShapeStar};
    return kShapes[i % std::size(kShapes)];
}

// A line's points drawn in its shape, as the scatter series draws its own.
QImage MarkerImage(QScatterSeries::MarkerShape shape, const QColor& color, int size,
                   const QColor& border = {}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border.isValid() ? border : color.darker(130), 1));
    painter.setBrush(color);
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    const QPointF c = box.center();
    const double r = box.width() / 2;
    auto polygon = [&](int corners, double inner) {
        QPolygonF points;
        const int n = inner > 0 ? corners * 2 : corners;
        for (int k = 0; k < n; ++k) {
            const double angle = -M_PI / 2 + k * 2 * M_PI / n;
            const double radius = inner > 0 && k % 2 == 1 ? r * inner : r;
            points << c + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
        painter.drawPolygon(points);
    };
    switch (shape) {
        case QScatterSeries::MarkerShapeRectangle:
            painter.drawRect(box.adjusted(1, 1, -1, -1));
            break;
        case QScatterSeries::MarkerShapeRotatedRectangle:
            polygon(4, 0);
            break;
        case QScatterSeries::MarkerShapePentagon:
            polygon(5, 0);
            break;
        case QScatterSeries::MarkerShapeStar:
            polygon(5, 0.45);
            break;
        default:
            painter.drawEllipse(box);
    }
    return image;
}

// A miss's marker in an image of twice its size, which the series draws centred on the plot's
// bottom edge, cut there: what shows is what the series' own marker showed, without a border.
constexpr int kMissSize = 7;
QImage EdgeMarkerImage(QScatterSeries::MarkerShape shape, const QColor& color) {
    QImage image(2 * kMissSize, 2 * kMissSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(QPointF(kMissSize / 2.0, kMissSize / 2.0 - 0.5),
                      MarkerImage(shape, color, kMissSize, color));
    return image;
}

// The position axis: 1 and round steps, position 1 a little below the top edge so its points
// sit inside the plot.
QValueAxis* PositionAxis(int axisMin, int axisMax) {
    auto* y = new QCategoryAxis;
    y->setReverse(true);  // position 1 at the top
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double top = PositionAxisTop(axisMin, axisMax);
    y->setRange(top, axisMax);
    y->setStartValue(top);
    const int step = PositionStep(axisMin, axisMax);
    if (step > 1) y->append(QStringLiteral("1"), 1);
    for (int v = step; v <= axisMax; v += step) y->append(QString::number(v), v);
    return y;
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

// A keyword's line, broken where a check did not find the site. A line series cannot leave a gap
// (Qt Charts 6.4 draws every point joined), so the series keeps the points, for the legend, the
// markers and the tooltips, and draws no line; this draws it, in the plot's pixels: of the points
// that fall in one column of pixels only the first, the highest, the lowest and the last are
// kept, so a line of 100,000 checks costs what one of the chart's width does.
class GapLine final : public QGraphicsPathItem {
public:
    static constexpr int kDataRole = 0;  // item data: "historyLine"

    GapLine(QChart* chart, std::vector<QList<QPointF>> segments, const QPen& pen, QRectF range)
        : QGraphicsPathItem(chart), chart_(chart), segments_(std::move(segments)), range_(range) {
        setData(kDataRole, QStringLiteral("historyLine"));
        setPen(pen);
        setBrush(Qt::NoBrush);
        // Above the plot's background and grid, where the series are drawn.
        setZValue(10);
        dots_ = new QGraphicsPathItem(this);
        dots_->setPen(Qt::NoPen);
        dots_->setBrush(pen.color());
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] { Rebuild(); });
        Rebuild();
    }

private:
    void Rebuild() {
        const QRectF plot = chart_->plotArea();
        if (plot.isEmpty() || range_.width() <= 0 || range_.height() <= 0) {
            setPath({});
            dots_->setPath({});
            return;
        }
        auto map = [&](const QPointF& v) {
            return QPointF(plot.left() + (v.x() - range_.left()) / range_.width() * plot.width(),
                           plot.top() + (v.y() - range_.top()) / range_.height() * plot.height());
        };
        // A gap narrower than the pen is covered by the line's square caps anyway: the line goes
        // on over it, so a long history is a few strokes rather than one a stretch.
        const double join = pen().widthF();
        std::vector<std::vector<QPointF>> stretches;
        // The column's first, highest, lowest and last points, each with its order.
        struct Column {
            bool open = false;
            double x = 0;
            std::pair<int, QPointF> first, high, low, last;
        } column;
        int order = 0;
        drawn_.clear();
        bars_.clear();
        // What paint strokes: a column of pixels that holds more than one check is a bar from
        // its highest to its lowest point instead, so the stroker never works through lines that
        // fold back over the whole plot in every column. Stroked in short pieces, which cost it
        // far less than one long one.
        constexpr qsizetype kPiece = 64;
        QPolygonF piece;
        auto add = [&](const QPointF& at) {
            if (piece.isEmpty() || piece.back() != at) piece.append(at);
        };
        auto endPiece = [&] {
            for (qsizetype at = 0; at + 1 < piece.size(); at += kPiece - 1)
                drawn_.push_back(piece.mid(at, kPiece));
            piece.clear();
        };
        auto put = [&](const QPointF& at) {
            if (stretches.back().empty() || stretches.back().back() != at)
                stretches.back().push_back(at);
        };
        auto flush = [&] {
            if (!column.open) return;
            column.open = false;
            const bool highFirst = column.high.first < column.low.first;
            for (const auto* p : {&column.first, highFirst ? &column.high : &column.low,
                                  highFirst ? &column.low : &column.high, &column.last})
                put(p->second);
            add(column.first.second);
            if (column.first.first == column.last.first) return;
            endPiece();
            const double high = column.high.second.y(), low = column.low.second.y();
            bars_.append(
                QRectF(column.x + 0.5 - join / 2, high - join / 2, join, low - high + join));
            add(column.last.second);
        };
        double lastX = 0;
        for (const QList<QPointF>& segment : segments_) {
            for (qsizetype i = 0; i < segment.size(); ++i) {
                const QPointF at = map(segment[i]);
                if (i == 0 && (stretches.empty() || at.x() - lastX >= join)) {
                    flush();
                    endPiece();
                    stretches.emplace_back();
                }
                lastX = at.x();
                const double x = std::floor(at.x());
                if (column.open && x != column.x) flush();
                const std::pair<int, QPointF> point(order++, at);
                if (!column.open) {
                    column = {true, x, point, point, point, point};
                    continue;
                }
                if (at.y() < column.high.second.y()) column.high = point;
                if (at.y() > column.low.second.y()) column.low = point;
                column.last = point;
            }
        }
        flush();
        endPiece();
        QPainterPath line, dots;
        constexpr double kDot = 3;
        for (const std::vector<QPointF>& stretch : stretches) {
            if (stretch.size() == 1) {
                dots.addEllipse(stretch.front(), kDot, kDot);
                continue;
            }
            line.moveTo(stretch.front());
            for (std::size_t i = 1; i < stretch.size(); ++i) line.lineTo(stretch[i]);
        }
        prepareGeometryChange();
        setPath(line);
        dots_->setPath(dots);
    }

    // The plot area: a stroke's outline of so many points would cost far more to work out, and
    // the pointer finds the checks through the series, not through this.
    QRectF boundingRect() const override { return chart_->plotArea(); }
    QPainterPath shape() const override {
        QPainterPath area;
        area.addRect(boundingRect());
        return area;
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setPen(pen());
        for (const QPolygonF& stretch : drawn_) painter->drawPolyline(stretch);
        for (const QRectF& bar : bars_) painter->fillRect(bar, pen().color());
    }

    QChart* chart_;
    std::vector<QList<QPointF>> segments_;
    std::vector<QPolygonF> drawn_;  // the path's stretches, in the plot's pixels
    QList<QRectF> bars_;            // and its columns of more than one check
    QRectF range_;  // the axes' span: x in ms since the epoch, y the positions, top first
    QGraphicsPathItem* dots_ = nullptr;
};

// A held block's box with its letter, as the chart draws it above a check and the legend shows it.
void PaintBadge(QPainter& painter, const QRectF& box, char letter) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, 2, 2);
    QFont font = painter.font();
    font.setPixelSize(std::max(6, int(box.height()) - 4));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QString(QLatin1Char(letter)));
}

QImage BadgeImage(char letter, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintBadge(painter, QRectF(0.5, 0.5, size - 1.0, size - 1.0), letter);
    return image;
}

// The checks whose first page had the site in a block that can hold it, marked above their
// points: a box a block, side by side. Where the boxes of many checks would fall on each other,
// the first of them stands for the rest.
class HeldMarks final : public QGraphicsItem {
public:
    static constexpr int kDataRole = 0;   // item data: "heldMarks"
    static constexpr int kBoxesRole = 1;  // the boxes drawn, in the scene, and their letters
    static constexpr int kLettersRole = 2;
    struct Mark {
        QPointF value;  // x in ms since the epoch, y the position or the bottom edge
        std::uint16_t held;
    };

    HeldMarks(QChart* chart, std::vector<Mark> marks, QRectF range)
        : QGraphicsItem(chart), chart_(chart), marks_(std::move(marks)), range_(range) {
        setData(kDataRole, QStringLiteral("heldMarks"));
        // Above the lines and their points.
        setZValue(12);
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] { Rebuild(); });
        Rebuild();
    }

    static constexpr double kBox = 12;

private:
    void Rebuild() {
        prepareGeometryChange();
        boxes_.clear();
        letters_.clear();
        const QRectF plot = chart_->plotArea();
        if (plot.isEmpty() || range_.width() <= 0 || range_.height() <= 0) return;
        // Clear of a point's own marker, which is at most 9 pixels wide.
        constexpr double kGap = 6;
        // The cells of a grid as large as a box, over the plot and a box's room around it, that
        // a mark covers: two marks that would overlap share one.
        const long columns = std::lround(std::ceil(plot.width() / kBox)) + 3;
        const long rows = std::lround(std::ceil(plot.height() / kBox)) + 3;
        std::vector<bool> taken(static_cast<std::size_t>(columns * rows), false);
        auto cells = [&](const QRectF& area, bool claim) {
            const long left = std::lround(std::floor((area.left() - plot.left()) / kBox)) + 1;
            const long right = std::lround(std::floor((area.right() - plot.left()) / kBox)) + 1;
            const long top = std::lround(std::floor((area.top() - plot.top()) / kBox)) + 1;
            const long bottom = std::lround(std::floor((area.bottom() - plot.top()) / kBox)) + 1;
            for (long cx = std::max(0L, left); cx <= std::min(columns - 1, right); ++cx)
                for (long cy = std::max(0L, top); cy <= std::min(rows - 1, bottom); ++cy) {
                    const auto at = static_cast<std::size_t>(cy * columns + cx);
                    if (!claim && taken[at]) return false;
                    if (claim) taken[at] = true;
                }
            return true;
        };
        for (const Mark& mark : marks_) {
            const QPointF at(
                plot.left() + (mark.value.x() - range_.left()) / range_.width() * plot.width(),
                plot.top() + (mark.value.y() - range_.top()) / range_.height() * plot.height());
            int count = 0;
            for (const HeldBlock& block : kHeldBlocks)
                count += (mark.held & text::FeatureBit(block.feature)) != 0;
            double left = at.x() - count * kBox / 2;
            const QRectF all(left, at.y() - kGap - kBox, count * kBox, kBox);
            if (!cells(all, false)) continue;
            cells(all, true);
            for (const HeldBlock& block : kHeldBlocks) {
                if ((mark.held & text::FeatureBit(block.feature)) == 0) continue;
                boxes_.append(QRectF(left, at.y() - kGap - kBox, kBox, kBox));
                letters_ += QLatin1Char(block.letter);
                left += kBox;
            }
        }
        QVariantList boxes;
        for (const QRectF& box : boxes_) boxes.append(mapToScene(box).boundingRect());
        setData(kBoxesRole, boxes);
        setData(kLettersRole, letters_);
        update();
    }

    QRectF boundingRect() const override {
        QRectF all;
        for (const QRectF& box : boxes_) all |= box;
        return all.adjusted(-1, -1, 1, 1);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        for (qsizetype i = 0; i < boxes_.size(); ++i)
            PaintBadge(*painter, boxes_[i], letters_[i].toLatin1());
    }

    QChart* chart_;
    std::vector<Mark> marks_;
    QRectF range_;  // the axes' span, as GapLine's
    QList<QRectF> boxes_;
    QString letters_;  // a box's letter each
};

class HistoryWindow final : public QWidget {
public:
    HistoryWindow(QWidget* owner, HistoryStore& store, HistoryWindowRequest request)
        : QWidget(owner, Qt::Window), store_(store), request_(std::move(request)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("historyWindow"));
        setWindowTitle(QStringLiteral("History - ") +
                       platform::ShownText(request_.site, base::ActiveCodePage()));

        for (const std::string& keyword : request_.keywords) {
            auto checks = std::make_shared<CompactChecks>();
            if (!store_.CompactChecksOf(request_.site, keyword, request_.codePage, *checks)) {
                StoreFailed();
                byKeyword_.clear();
                break;
            }
            byKeyword_.push_back(std::move(checks));
        }

        view_ = new QChartView(MakeChart(std::make_shared<const ChartData>(BuildChart(byKeyword_))),
                               this);
        view_->setObjectName(QStringLiteral("historyChart"));
        view_->setAccessibleName(QStringLiteral("Positions by date"));
        view_->setRenderHint(QPainter::Antialiasing);
        view_->setMinimumHeight(220);
        view_->viewport()->setMouseTracking(true);
        view_->viewport()->installEventFilter(this);

        auto* filter = new QLineEdit(this);
        filter->setObjectName(QStringLiteral("historyFilter"));
        filter->setPlaceholderText(QStringLiteral("Filter by keyword"));
        filter->setClearButtonEnabled(true);
        filter->setAccessibleName(filter->placeholderText());

        auto* table = new QTableView(this);
        table->setObjectName(QStringLiteral("historyTable"));
        table->setAccessibleName(QStringLiteral("Checks"));
        std::vector<const CompactChecks*> lists;
        std::int64_t newest = 0;
        for (const auto& list : byKeyword_) {
            lists.push_back(list.get());
            if (!list->checks.empty()) newest = std::max(newest, list->checks.back().time);
        }
        // Measured on one date, not on every row: a long history opens as fast as a short one.
        const QString sampleDate = ShortDateTime(newest);
        auto* proxy = new CheckFilter(table);
        proxy->setSourceModel(new CheckTable(std::move(lists), proxy));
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
        // The link as long as most are; the blocks take the rest, and a long list of them is cut
        // short, its tooltip saying it whole, in words.
        table->setColumnWidth(CheckTable::kLink,
                              table->fontMetrics().averageCharWidth() * 30 + pad);

        auto* compareButton = new QPushButton(QStringLiteral("Compare with..."), this);
        compareButton->setObjectName(QStringLiteral("historyCompare"));
        connect(compareButton, &QPushButton::clicked, this, [this] { Compare(); });
        auto* exportButton = new QPushButton(QStringLiteral("Export..."), this);
        exportButton->setObjectName(QStringLiteral("historyExport"));
        connect(exportButton, &QPushButton::clicked, this, [this] { Export(); });
        auto* positionsButton = new QPushButton(QStringLiteral("Export positions..."), this);
        positionsButton->setObjectName(QStringLiteral("historyExportPositions"));
        connect(positionsButton, &QPushButton::clicked, this, [this] { ExportPositions(); });

        // "Copy" of the rows selected (all that are shown when none is), as a spreadsheet
        // pastes them; Ctrl+C as well.
        auto* copy = new QAction(QStringLiteral("Copy"), table);
        copy->setObjectName(QStringLiteral("historyCopy"));
        copy->setShortcut(QKeySequence::Copy);  // shown in the menu
        connect(copy, &QAction::triggered, table, [table] { CopyRows(*table); });
        // Before the view's own Ctrl+C, which would copy one cell.
        new platform::EventHook(table, [table](QEvent* event) {
            if (event->type() != QEvent::KeyPress ||
                !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
                return false;
            CopyRows(*table);
            return true;
        });
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(table, &QWidget::customContextMenuRequested, table, [table, copy](QPoint at) {
            QMenu menu(table);
            menu.addAction(copy);
            menu.exec(table->viewport()->mapToGlobal(at));
        });

        // Escape, and the desktop's own close keys, as in any window of its kind.
        new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] { close(); });
        new QShortcut(QKeySequence::Close, this, this, [this] { close(); });

        auto* buttons = new QHBoxLayout;
        filter->setMinimumWidth(filter->fontMetrics().averageCharWidth() * 28);
        buttons->addWidget(filter);
        buttons->addStretch();
        buttons->addWidget(compareButton);
        buttons->addWidget(exportButton);
        buttons->addWidget(positionsButton);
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
        for (const HeldBlock& block : kHeldBlocks)
            if ((p.held & text::FeatureBit(block.feature)) != 0)
                lines << QString::fromLatin1(block.legend);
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
        QValueAxis* y = PositionAxis(shown->axisMin, shown->axisMax);
        chart->addAxis(x, Qt::AlignBottom);
        // The legend shows each series' own marker, the shape telling what the colour may not.
        chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
        chart->addAxis(y, Qt::AlignLeft);

        for (std::size_t i = 0; i < shown->series.size(); ++i)
            AddChartSeries(chart, shown->series[i], i, x, y, time, shown->axisMin, shown->axisMax);
        AddHeldMarks(chart, *shown, x, y, time);
        return chart;
    }

    // The marks of the checks whose first page had the site in a block, and a legend entry for
    // each kind of block that did.
    static void AddHeldMarks(QChart* chart, const ChartData& shown, QAbstractAxis* x,
                             QAbstractAxis* y, const TimeAxis& time) {
        std::vector<HeldMarks::Mark> marks;
        std::uint16_t kinds = 0;
        auto add = [&](const ChartPoint& p, int edge) {
            if (p.held == 0) return;
            marks.push_back(
                {QPointF(static_cast<double>(p.time) * 1000.0, edge > 0 ? edge : p.position),
                 p.held});
            kinds |= p.held;
        };
        for (const ChartSeries& s : shown.series) {
            for (const auto& segment : s.segments)
                for (const ChartPoint& p : segment) add(p, 0);
            for (const ChartPoint& p : s.misses) add(p, shown.axisMax);
        }
        if (marks.empty()) return;
        const QRectF range(QPointF(static_cast<double>(time.first) * 1000.0,
                                   PositionAxisTop(shown.axisMin, shown.axisMax)),
                           QPointF(static_cast<double>(time.last) * 1000.0, shown.axisMax));
        new HeldMarks(chart, std::move(marks), range);
        for (const HeldBlock& block : kHeldBlocks) {
            if ((kinds & text::FeatureBit(block.feature)) == 0) continue;
            // No points of its own: it gives the marks their words in the legend.
            auto* legend = new QScatterSeries;
            legend->setObjectName(QStringLiteral("held"));
            legend->setName(QString::fromLatin1(block.legend));
            legend->setMarkerSize(HeldMarks::kBox);
            legend->setLightMarker(BadgeImage(block.letter, int(HeldMarks::kBox)));
            chart->addSeries(legend);
            legend->attachAxis(x);
            legend->attachAxis(y);
        }
    }

    // A keyword and setting's series: one line series holding the points it found (its line
    // drawn with its gaps by a GapLine), its misses and its failures on the bottom edge.
    void AddChartSeries(QChart* chart, const ChartSeries& s, std::size_t index, QAbstractAxis* x,
                        QAbstractAxis* y, const TimeAxis& time, int axisMin, int axisMax) {
        const QString name = SeriesName(s.keyword, s.codePage, s.settings, s.compared);
        const QColor color = SeriesColor(index);
        const QScatterSeries::MarkerShape shape = SeriesShape(index);
        std::size_t count = s.misses.size() + s.failures.size();
        for (const auto& segment : s.segments) count += segment.size();
        // Points drawn while there are few enough to tell apart.
        const bool dots = count <= 60;
        bool named = false;
        auto attach = [&](QXYSeries* series, const std::vector<const ChartPoint*>& points) {
            series->setColor(color);
            series->setName(name);
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
            // One legend entry per series, whatever number of pieces it is drawn in. The legend
            // reads its label as markup; a keyword is plain text ("vector<int>").
            for (QLegendMarker* m : chart->legend()->markers(series)) {
                m->setLabel(name.toHtmlEscaped());
                if (named) m->setVisible(false);
            }
            named = true;
            for (qsizetype p = 0; p < series->count(); ++p)
                tips_.push_back({series, series->at(p), &s, points[static_cast<std::size_t>(p)]});
        };
        auto valueOf = [](const ChartPoint& p, int edge) {
            return QPointF(static_cast<double>(p.time) * 1000.0, edge > 0 ? edge : p.position);
        };
        // A marker, and a point the pointer finds, for the first check of each of kMarkerSpots
        // stretches of the time axis: more could not be told apart on any screen, and a
        // series' items cost what their count does.
        constexpr double kMarkerSpots = 1200;
        const double spot = static_cast<double>(time.last - time.first) / kMarkerSpots;
        auto pointsOf = [&](const std::vector<ChartPoint>& points, int edge,
                            std::vector<const ChartPoint*>& shown) {
            QList<QPointF> list;
            list.reserve(static_cast<qsizetype>(std::min<std::size_t>(points.size(), 8192)));
            double last = -1;
            for (const ChartPoint& p : points) {
                const double at =
                    spot > 0 ? std::floor(static_cast<double>(p.time - time.first) / spot) : 0;
                if (spot > 0 && at == last) continue;
                last = at;
                list.append(valueOf(p, edge));
                shown.push_back(&p);
            }
            return list;
        };
        auto allOf = [&](const std::vector<ChartPoint>& points) {
            QList<QPointF> list;
            list.reserve(static_cast<qsizetype>(points.size()));
            for (const ChartPoint& p : points) list.append(valueOf(p, 0));
            return list;
        };

        auto* line = new QLineSeries;
        std::vector<const ChartPoint*> found;
        std::vector<QList<QPointF>> stretches;
        QList<QPointF> all;
        for (const std::vector<ChartPoint>& segment : s.segments) {
            stretches.push_back(allOf(segment));
            all.append(pointsOf(segment, 0, found));
        }
        line->replace(all);
        // Each point in the series' own shape; small where there are many, so the line still
        // reads between them.
        const int size = dots ? 9 : 5;
        line->setMarkerSize(size);
        line->setLightMarker(MarkerImage(shape, color, size));
        line->setPointsVisible(true);
        QPen pen(color, 2);
        if (!s.compared.empty()) pen.setStyle(Qt::DashLine);
        // The series' own pen gives the legend its colour; the GapLine draws the line.
        QPen none = pen;
        none.setStyle(Qt::NoPen);
        attach(line, found);
        line->setPen(none);
        // The line is drawn over the axis' range, which begins a little above position 1.
        const QRectF range(
            QPointF(static_cast<double>(time.first) * 1000.0, PositionAxisTop(axisMin, axisMax)),
            QPointF(static_cast<double>(time.last) * 1000.0, axisMax));
        auto* gaps = new GapLine(chart, std::move(stretches), pen, range);
        gaps->setData(GapLine::kDataRole + 1, name);

        if (!s.misses.empty()) {
            auto* misses = new QScatterSeries;
            misses->setObjectName(QStringLiteral("misses"));
            misses->setMarkerShape(shape);
            // One image a point: a scatter series' own marker is an item each, and a thousand
            // misses cost what the rest of the window does to lay out and to draw.
            misses->setMarkerSize(2 * kMissSize);
            misses->setLightMarker(EdgeMarkerImage(shape, color));
            std::vector<const ChartPoint*> shown;
            misses->replace(pointsOf(s.misses, axisMax, shown));
            attach(misses, shown);
        }
        if (!s.failures.empty()) {
            // Not a miss: the check learnt nothing about the rank.
            auto* failures = new QScatterSeries;
            failures->setObjectName(QStringLiteral("failures"));
            failures->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
            failures->setMarkerSize(10);
            std::vector<const ChartPoint*> shown;
            failures->replace(pointsOf(s.failures, axisMax, shown));
            attach(failures, shown);
            failures->setBorderColor(Qt::black);
        }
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
        std::vector<std::shared_ptr<const CompactChecks>> compared;
        if (!text.empty()) {
            // The result pages are read only now, and only while the comparison is made.
            for (const std::string& keyword : request_.keywords) {
                std::vector<CheckRecord> checks;
                if (!store_.Checks(request_.site, keyword, request_.codePage, checks, true)) {
                    StoreFailed();
                    return;
                }
                compared.push_back(
                    std::make_shared<const CompactChecks>(Compact(ComparedChecks(checks, text))));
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
            base::WriteFileInPlace(path, csv, base::kNamedWriteError);
        } catch (const std::exception& e) {
            platform::ShowErrorBox(e.what());
        }
    }

    void ExportPositions() {
        std::string path;
        if (!request_.chooseExportFile || !request_.chooseExportFile(path)) return;
        std::vector<KeywordKey> keys;
        for (const std::string& keyword : request_.keywords)
            keys.push_back({request_.site, keyword, request_.codePage});
        std::string csv;
        if (!PositionsCsv(store_, keys, csv)) {
            StoreFailed();
            return;
        }
        // Through a new file: a failure leaves the file that was there whole.
        try {
            base::ReplaceFile(path, csv);
        } catch (const std::exception& e) {
            platform::ShowErrorBox(e.what());
        }
    }

    static void CopyRows(const QTableView& table) {
        const QAbstractItemModel* model = table.model();
        QModelIndexList rows = table.selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end());
        if (rows.isEmpty())
            for (int r = 0; r < model->rowCount(); ++r) rows.append(model->index(r, 0));
        QString text;
        auto line = [&](auto field) {
            for (int c = 0; c < model->columnCount(); ++c) {
                if (c > 0) text += QLatin1Char('\t');
                text += field(c);
            }
            text += QStringLiteral("\r\n");
        };
        line([&](int c) { return model->headerData(c, Qt::Horizontal).toString(); });
        for (const QModelIndex& row : rows)
            line([&](int c) { return model->index(row.row(), c).data().toString(); });
        QGuiApplication::clipboard()->setText(text);
    }

    HistoryStore& store_;
    HistoryWindowRequest request_;
    QChartView* view_ = nullptr;
    // The table reads its rows from these in place; the chart shares them.
    std::vector<std::shared_ptr<const CompactChecks>> byKeyword_;
    std::vector<std::shared_ptr<const CompactChecks>> compared_;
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
