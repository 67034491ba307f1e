#include "history/HistoryChart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsPathItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <vector>

namespace history {

namespace {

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
QValueAxis* PositionAxis(double top, int step, int axisMax) {
    auto* y = new QCategoryAxis;
    y->setReverse(true);  // position 1 at the top
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    y->setRange(top, axisMax);
    y->setStartValue(top);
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

// A History window's chart, and the tooltips of its points.
class ChartView final : public QChartView {
    // Each point the chart draws, with the series it is drawn in.
    struct Tip {
        QXYSeries* series;
        QPointF value;
        const ChartSeries* s;
        const ChartPoint* p;
    };
    // A chart and what its tooltips read: its points, in the data it shows.
    struct Made {
        QChart* chart;
        std::shared_ptr<const ChartData> shown;
        std::vector<Tip> tips;
    };

public:
    ChartView(QWidget* parent, ChartShown shown, ChartTip tip, const void* context)
        : ChartView(parent, MakeChart(std::move(shown)), tip, context) {}

    void Show(ChartShown shown) {
        Made made = MakeChart(std::move(shown));
        QChart* old = chart();
        setChart(made.chart);
        shown_ = std::move(made.shown);
        tips_ = std::move(made.tips);
        delete old;
    }

private:
    // Given its first chart: a view made without one makes one of its own, and gives it up to
    // setChart without deleting it.
    ChartView(QWidget* parent, Made made, ChartTip tip, const void* context)
        : QChartView(made.chart, parent),
          tip_(tip),
          context_(context),
          shown_(std::move(made.shown)),
          tips_(std::move(made.tips)) {
        setObjectName(QStringLiteral("historyChart"));
        setAccessibleName(QStringLiteral("Positions by date"));
        setRenderHint(QPainter::Antialiasing);
        setMinimumHeight(220);
        viewport()->setMouseTracking(true);
        viewport()->installEventFilter(this);
    }

    // The tooltip of the point under the pointer, the nearest within a few pixels: markers on
    // the chart's edges are half outside it, where the series themselves never hear the mouse.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport() && event->type() == QEvent::MouseMove)
            PointAt(static_cast<QMouseEvent*>(event)->position());
        else if (watched == viewport() && event->type() == QEvent::Leave)
            QToolTip::hideText();
        return QChartView::eventFilter(watched, event);
    }

    void PointAt(const QPointF& pointer) {
        constexpr double kReach = 8;
        const QPointF scene = mapToScene(pointer.toPoint());
        const Tip* nearest = nullptr;
        double best = kReach * kReach;
        for (const Tip& tip : tips_) {
            const QPointF d = chart()->mapToPosition(tip.value, tip.series) - scene;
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
        const QPoint where =
            mapToGlobal(mapFromScene(chart()->mapToPosition(nearest->value, nearest->series)));
        QToolTip::showText(where, tip_(context_, *nearest->s, *nearest->p), this);
    }

    static Made MakeChart(ChartShown shown) {
        const ChartData& content = *shown.data;
        std::vector<Tip> tips;
        auto* chart = new QChart;
        chart->setAnimationOptions(QChart::NoAnimation);
        const TimeAxis& time = shown.time;
        auto* x = new QDateTimeAxis;
        x->setFormat(TimeAxisFormat(time.unit));
        x->setTickCount(time.labels);
        x->setRange(QDateTime::fromSecsSinceEpoch(time.first),
                    QDateTime::fromSecsSinceEpoch(time.last));
        QValueAxis* y = PositionAxis(shown.positionTop, shown.positionStep, content.axisMax);
        chart->addAxis(x, Qt::AlignBottom);
        // The legend shows each series' own marker, the shape telling what the colour may not.
        chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
        chart->addAxis(y, Qt::AlignLeft);

        for (std::size_t i = 0; i < content.series.size(); ++i)
            AddChartSeries(chart, content.series[i], shown.names[i], i, x, y, time,
                           shown.positionTop, content.axisMax, tips);
        AddHeldMarks(chart, content, x, y, time, shown.positionTop);
        return {chart, std::move(shown.data), std::move(tips)};
    }

    // The marks of the checks whose first page had the site in a block, and a legend entry for
    // each kind of block that did.
    static void AddHeldMarks(QChart* chart, const ChartData& shown, QAbstractAxis* x,
                             QAbstractAxis* y, const TimeAxis& time, double top) {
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
        const QRectF range(QPointF(static_cast<double>(time.first) * 1000.0, top),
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
    static void AddChartSeries(QChart* chart, const ChartSeries& s, const QString& name,
                               std::size_t index, QAbstractAxis* x, QAbstractAxis* y,
                               const TimeAxis& time, double top, int axisMax,
                               std::vector<Tip>& tips) {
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
                tips.push_back({series, series->at(p), &s, points[static_cast<std::size_t>(p)]});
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
        const QRectF range(QPointF(static_cast<double>(time.first) * 1000.0, top),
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

    ChartTip tip_;
    const void* context_;
    // What the chart shows, kept until the next chart, and its points.
    std::shared_ptr<const ChartData> shown_;
    std::vector<Tip> tips_;
};

QWidget* MakeView(QWidget* parent, ChartShown shown, ChartTip tip, const void* context) {
    return new ChartView(parent, std::move(shown), tip, context);
}

void ShowInView(QWidget* view, ChartShown shown) {
    static_cast<ChartView*>(view)->Show(std::move(shown));
}

constexpr ChartTable kTable = {kChartTableVersion, MakeView, ShowInView};

}  // namespace

const ChartTable& LinkedChartTable() {
    return kTable;
}

}  // namespace history

#ifdef PLACEWATCH_CHART_ENTRY
// The module's one entry, looked up by name when the program loads it.
extern "C" __attribute__((visibility("default"))) const history::ChartTable*
placewatch_chart_table() {
    return &history::LinkedChartTable();
}
#endif
