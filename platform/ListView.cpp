// The report-style list view and the model behind its rows.
#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "platform/Controls.h"
#include "platform/QtText.h"
#include "platform/ShownText.h"

namespace platform {

// ---- TListView ---------------------------------------------------------------------------------

namespace {

struct ShownCell {
    QString text;
    QString hint;
};

struct ListRow {
    std::string caption;
    std::vector<std::string> subItems;
    std::vector<ShownCell> shown;  // the shown-only columns' cells
};

class ListModel : public QAbstractTableModel {
public:
    using QAbstractItemModel::beginInsertColumns;
    using QAbstractItemModel::beginInsertRows;
    using QAbstractItemModel::beginRemoveRows;
    using QAbstractItemModel::beginResetModel;
    using QAbstractItemModel::endInsertColumns;
    using QAbstractItemModel::endInsertRows;
    using QAbstractItemModel::endRemoveRows;
    using QAbstractItemModel::endResetModel;

    std::vector<ListRow> rows;
    QStringList headers;
    int shownColumns = 0;  // the last ones of headers
    // Depth of nested BeginUpdate calls. Above zero a model reset is already open, so the row
    // methods send no notifications of their own; the reset makes the view read everything again
    // when it ends.
    int updating = 0;

    int FirstShownColumn() const { return static_cast<int>(headers.size()) - shownColumns; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const ListRow& row = rows[static_cast<std::size_t>(index.row())];
        if (index.column() >= FirstShownColumn()) {
            const auto at = static_cast<std::size_t>(index.column() - FirstShownColumn());
            if (at >= row.shown.size()) return {};
            if (role == Qt::DisplayRole) return row.shown[at].text;
            if (role == Qt::ToolTipRole && !row.shown[at].hint.isEmpty()) return row.shown[at].hint;
            return {};
        }
        if (role != Qt::DisplayRole) return {};
        // The row keeps the whole text; the view draws only what can fit.
        if (index.column() == 0) return ShownText(row.caption);
        const auto sub = static_cast<std::size_t>(index.column() - 1);
        return sub < row.subItems.size() ? ShownText(row.subItems[sub]) : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers.size())
            return headers[section];
        return {};
    }
    void changed(int row) {
        if (updating == 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
};

// Without whole-row selection only the caption column shows as selected.
class CaptionSelectionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The selection itself still covers the whole row; only the painting of the later columns
        // drops it.
        if (index.column() > 0) option->state &= ~QStyle::State_Selected;
    }
};

}  // namespace

struct TListView::Impl {
    QTreeView* view = nullptr;
    ListModel* model = nullptr;
    TPopupMenu* popup = nullptr;

    QModelIndex At(int row) const { return model->index(row, 0); }
};

TListView::TListView(TWinControl* parent, Selection selection, bool rowSelect, bool hideSelection)
    : TControl(parent, new QTreeView(parent->ClientWidget())), impl_(std::make_unique<Impl>()) {
    QTreeView* view = impl_->view = static_cast<QTreeView*>(widget_);
    impl_->model = new ListModel;
    // setModel does not take ownership, so the view is made the parent and deletes the model with
    // itself.
    impl_->model->setParent(view);
    view->setModel(impl_->model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(rowSelect);
    if (!rowSelect) view->setItemDelegate(new CaptionSelectionDelegate(view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows are selected even when rowSelect is false, since selectedRows() and
    // isRowSelected() count a row only when all its columns are selected.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(selection == Selection::Single ? QAbstractItemView::SingleSelection
                                                          : QAbstractItemView::ExtendedSelection);
    // With a stretched last section the width given to AddColumn would not hold for the final
    // column.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
    if (hideSelection) {
        // The selection shows only while the list has the focus.
        QPalette palette = view->palette();
        // The selection stays in place without focus; it is merely painted in the ordinary
        // background and text colours of the inactive state.
        palette.setColor(QPalette::Inactive, QPalette::Highlight,
                         palette.color(QPalette::Inactive, QPalette::Base));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Inactive, QPalette::Text));
        view->setPalette(palette);
    }
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view Qt reports pos in viewport coordinates, so the popup is placed relative
    // to the viewport and not to the view, whose origin includes the header.
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [this](const QPoint& pos) {
        if (impl_->popup != nullptr)
            impl_->popup->PopupAt(impl_->view->viewport(), pos.x(), pos.y());
    });
    QObject::connect(view, &QAbstractItemView::doubleClicked, view, [this](const QModelIndex&) {
        if (OnDblClick) OnDblClick();
    });
}

// Defined here, where Impl is a complete type, as deleting it through unique_ptr requires.
TListView::~TListView() = default;

void TListView::AddColumn(const std::string& caption, int width) {
    ListModel* m = impl_->model;
    // The sub-items' columns come before the shown-only ones.
    const int column = m->FirstShownColumn();
    m->beginInsertColumns(QModelIndex(), column, column);
    m->headers.insert(column, ToQString(caption));
    m->endInsertColumns();
    QHeaderView* header = impl_->view->header();
    if (width < 0) {
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    } else {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, width);
    }
}

int TListView::AddShownColumn(const std::string& caption, int width) {
    const int index = impl_->model->shownColumns;
    AddColumn(caption, width);
    // AddColumn put it before the shown-only ones; it is one of them now.
    ++impl_->model->shownColumns;
    return index;
}

void TListView::SetShownCell(int row, int column, std::string utf8Text, std::string utf8Hint) {
    if (row < 0 || row >= Count()) throw base::EListError(row);
    if (column < 0 || column >= impl_->model->shownColumns) throw base::EListError(column);
    auto& shown = impl_->model->rows[static_cast<std::size_t>(row)].shown;
    if (static_cast<std::size_t>(column) >= shown.size())
        shown.resize(static_cast<std::size_t>(column) + 1);
    shown[static_cast<std::size_t>(column)] = {QString::fromStdString(utf8Text),
                                               QString::fromStdString(utf8Hint)};
    impl_->model->changed(row);
}

std::string TListView::ShownCell(int row, int column) const {
    if (row < 0 || row >= Count()) throw base::EListError(row);
    const auto& shown = impl_->model->rows[static_cast<std::size_t>(row)].shown;
    const auto at = static_cast<std::size_t>(column);
    return column >= 0 && at < shown.size() ? shown[at].text.toStdString() : std::string();
}

std::string TListView::ShownCellHint(int row, int column) const {
    if (row < 0 || row >= Count()) throw base::EListError(row);
    const auto& shown = impl_->model->rows[static_cast<std::size_t>(row)].shown;
    const auto at = static_cast<std::size_t>(column);
    return column >= 0 && at < shown.size() ? shown[at].hint.toStdString() : std::string();
}

int TListView::Count() const {
    return static_cast<int>(impl_->model->rows.size());
}

int TListView::AddRow(std::string caption, std::vector<std::string> subItems) {
    ListModel* m = impl_->model;
    const int row = Count();
    if (m->updating == 0) m->beginInsertRows(QModelIndex(), row, row);
    m->rows.push_back({std::move(caption), std::move(subItems), {}});
    if (m->updating == 0) m->endInsertRows();
    return row;
}

void TListView::DeleteRow(int index) {
    if (index < 0 || index >= Count()) throw base::EListError(index);
    ListModel* m = impl_->model;
    if (m->updating == 0) m->beginRemoveRows(QModelIndex(), index, index);
    m->rows.erase(m->rows.begin() + index);
    if (m->updating == 0) m->endRemoveRows();
}

void TListView::Clear() {
    ListModel* m = impl_->model;
    if (m->updating == 0) m->beginResetModel();
    m->rows.clear();
    if (m->updating == 0) m->endResetModel();
}

const std::string& TListView::Caption(int row) const {
    if (row < 0 || row >= Count()) throw base::EListError(row);
    return impl_->model->rows[static_cast<std::size_t>(row)].caption;
}

const std::vector<std::string>& TListView::SubItems(int row) const {
    if (row < 0 || row >= Count()) throw base::EListError(row);
    return impl_->model->rows[static_cast<std::size_t>(row)].subItems;
}

// A bad row throws through SubItems, while a missing sub-item gives an empty string.
std::string TListView::SubItem(int row, int index) const {
    const auto& subs = SubItems(row);
    return index >= 0 && static_cast<std::size_t>(index) < subs.size()
               ? subs[static_cast<std::size_t>(index)]
               : std::string();
}

void TListView::SetSubItem(int row, int index, std::string text) {
    if (row < 0 || row >= Count()) throw base::EListError(row);
    if (index < 0) throw base::EListError(index);
    auto& subs = impl_->model->rows[static_cast<std::size_t>(row)].subItems;
    if (static_cast<std::size_t>(index) >= subs.size())
        subs.resize(static_cast<std::size_t>(index) + 1);
    subs[static_cast<std::size_t>(index)] = std::move(text);
    impl_->model->changed(row);
}

// Only the outermost call opens the reset. Each call needs its EndUpdate, or the view is never
// told to reload. The reset also drops the selection and the focused row.
void TListView::BeginUpdate() {
    if (impl_->model->updating++ == 0) impl_->model->beginResetModel();
}

void TListView::EndUpdate() {
    // After two BeginUpdate calls the first EndUpdate lowers the depth to 1 and the second ends
    // the reset. A surplus call does nothing.
    if (impl_->model->updating > 0 && --impl_->model->updating == 0) impl_->model->endResetModel();
}

bool TListView::Selected(int row) const {
    return impl_->view->selectionModel()->isRowSelected(row, QModelIndex());
}

void TListView::SetSelected(int row, bool selected) {
    if (row < 0 || row >= Count()) return;
    // Going through the selection model bypasses the view's selection mode, so other selected rows
    // stay selected even in a single-selection list; call ClearSelection first to replace them.
    impl_->view->selectionModel()->select(
        impl_->At(row), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                            QItemSelectionModel::Rows);
}

// Gives the topmost selected row, or -1 for none. Qt promises no order for selectedRows(), hence
// the search: rows 5 and 2 give 2.
int TListView::SelectedIndex() const {
    const QModelIndexList rows = impl_->view->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first) first = i.row();
    return first;
}

int TListView::SelectedCount() const {
    return static_cast<int>(impl_->view->selectionModel()->selectedRows().size());
}

void TListView::ClearSelection() {
    impl_->view->selectionModel()->clearSelection();
}

bool TListView::RowFocused(int row) const {
    // Without a current item currentIndex().row() is -1, so the check on row keeps -1 from
    // counting as focused.
    return impl_->view->selectionModel()->currentIndex().row() == row && row >= 0;
}

void TListView::SetRowFocused(int row) {
    if (row < 0 || row >= Count()) return;
    // NoUpdate moves the focus and leaves the selection alone.
    impl_->view->selectionModel()->setCurrentIndex(impl_->At(row), QItemSelectionModel::NoUpdate);
}

bool TListView::RowVisible(int row) const {
    if (row < 0 || row >= Count()) return false;
    const QRect rect = impl_->view->visualRect(impl_->At(row));
    // A row that is only partly in view counts as visible, so MakeVisible does not scroll for it.
    return rect.isValid() && rect.intersects(impl_->view->viewport()->rect());
}

void TListView::MakeVisible(int row) {
    if (row < 0 || row >= Count() || RowVisible(row)) return;
    impl_->view->scrollTo(impl_->At(row), QAbstractItemView::EnsureVisible);
}

void TListView::SetPopupMenu(TPopupMenu* menu) {
    // The list keeps the bare pointer and does not delete the menu, which must stay alive while
    // set here; null turns the popup off.
    impl_->popup = menu;
}

}  // namespace platform
