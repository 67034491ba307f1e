#include "history/HistoryWindow.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <climits>
#include <cstdio>
#include <memory>
#include <numeric>

#include "base/CodePage.h"
#include "base/Files.h"
#include "history/HistoryChart.h"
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
    // Stored times are UTC; the user sees local time in the system's short format. The table, the
    // tooltips and the measuring of the date column share this.
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(utcSeconds).toLocalTime(),
                                      QLocale::ShortFormat);
}

// An arrow and the number of places; "new" and "lost" as words.
QString MovementShown(const Movement& m) {
    // The arrow carries the direction and the number stays positive: a move from 12 to 9 reads as
    // an up arrow and 3, where MovementText writes "+3".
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
    // Sort keys spread so that the kinds cannot mix: lost, down 4, unchanged, up 2, new give
    // -2147483647, -4, 0, 2, 2147483647. None lies below them all.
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

QString Cut(QString text) {
    // A text of exactly the limit stays whole; a longer one ends up one character over it, with
    // the ellipsis.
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

        QWidget* chartArea = nullptr;
        QString why;
        charts_ = LoadChart(&why);
        if (charts_ != nullptr) {
            chart_ = charts_->make(this, Shown(BuildChart(byKeyword_)), &TipOf, this);
            chartArea = chart_;
        } else {
            // The rest of the window works without it: the table, the comparison, the exports.
            auto* missing = new QLabel(QStringLiteral("The chart cannot be shown: ") + why, this);
            missing->setObjectName(QStringLiteral("historyChartMissing"));
            missing->setWordWrap(true);
            missing->setAlignment(Qt::AlignCenter);
            missing->setTextFormat(Qt::PlainText);
            missing->setTextInteractionFlags(Qt::TextSelectableByMouse);
            chartArea = missing;
        }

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
        layout->addWidget(chartArea, 3);
        layout->addLayout(buttons);
        layout->addWidget(table, 2);
        ReadSize();
    }

    // Runs also while the owner is being destroyed, so the store and the storeFailed callback must
    // still be usable then.
    ~HistoryWindow() override {
        // Kept when it changed, whether the user closed the window or it closes with its owner.
        if (size() == shownSize_) return;
        const std::string value =
            std::to_string(size().width()) + " " + std::to_string(size().height());
        if (!store_.WritePreference(kSizePreference, value)) StoreFailed();
    }

private:
    void StoreFailed() {
        // The callback is optional; without one a failure of the store passes silently.
        if (request_.storeFailed) request_.storeFailed();
    }

    void ReadSize() {
        int width = kDefaultWidth, height = kDefaultHeight;
        std::string value;
        bool found = false;
        if (!store_.ReadPreference(kSizePreference, value, found)) StoreFailed();
        int w = 0, h = 0;
        // Catches anything after the second number: "720 560" reads two values and is taken, "720
        // 560x" reads three and "720" one, and both are refused.
        char rest = 0;
        // A size no screen has is somebody's typing, not ours.
        if (found && std::sscanf(value.c_str(), "%d %d%c", &w, &h, &rest) == 2 && w > 0 && h > 0 &&
            w <= 16384 && h <= 16384) {
            width = w;
            height = h;
        }
        resize(width, height);
        // Read back after resizing, as the widget's limits may have changed the size. The
        // destructor compares with this and writes nothing when the user did not resize.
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

    // The names in the window's code page and the axes' steps, which the chart cannot work out.
    static ChartShown Shown(ChartData data) {
        ChartShown shown;
        for (const ChartSeries& s : data.series)
            shown.names.push_back(SeriesName(s.keyword, s.codePage, s.settings, s.compared));
        shown.time = ChooseTimeAxis(data.firstTime, data.lastTime);
        shown.positionTop = PositionAxisTop(data.axisMin, data.axisMax);
        shown.positionStep = PositionStep(data.axisMin, data.axisMax);
        shown.data = std::make_shared<const ChartData>(std::move(data));
        return shown;
    }

    static QString TipOf(const void* window, const ChartSeries& s, const ChartPoint& p) {
        return static_cast<const HistoryWindow*>(window)->ToolTip(s, p);
    }

    void ShowChart() {
        if (chart_ == nullptr) return;
        charts_->show(chart_, Shown(BuildChart(byKeyword_, compared_, comparedText_)));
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
    const ChartTable* charts_ = nullptr;
    QWidget* chart_ = nullptr;  // none when the chart library could not be loaded
    // The table reads its rows from these in place; the chart shares them.
    std::vector<std::shared_ptr<const CompactChecks>> byKeyword_;
    std::vector<std::shared_ptr<const CompactChecks>> compared_;
    std::string comparedText_;
    QSize shownSize_;  // as opened
};

}  // namespace

void OpenHistoryWindow(platform::TForm& owner, HistoryStore& store, HistoryWindowRequest request) {
    // No pointer is kept: the window deletes itself when closed, and a second call opens a second
    // window.
    auto* window = new HistoryWindow(owner.Widget(), store, std::move(request));
    window->show();
}

void CloseHistoryWindows(platform::TForm& owner) {
    // Deleted at once rather than closed, so the sizes are written before this returns and the
    // caller may let go of the store afterwards. The list is a copy, so deleting children while
    // going through it does no harm.
    for (QWidget* window : owner.Widget()->findChildren<QWidget*>(QStringLiteral("historyWindow"),
                                                                  Qt::FindDirectChildrenOnly))
        delete window;
}

}  // namespace history
