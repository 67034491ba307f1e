// The combo box and the model behind its items.
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <limits>

#include "platform/Controls.h"
#include "platform/EventHook.h"
#include "platform/KeyNames.h"
#include "platform/OneLine.h"
#include "platform/QtText.h"
#include "platform/ShownText.h"

namespace platform {

// ---- TComboBox ---------------------------------------------------------------------------------

namespace {

struct ComboItem {
    std::string text;
    std::unique_ptr<base::TObject> object;
};

class ComboModel : public QAbstractListModel {
public:
    std::vector<ComboItem> items;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(items.size())) return {};
        const std::string& text = items[static_cast<std::size_t>(index.row())].text;
        // The edit field holds an item whole; the drop-down list draws only what can fit.
        if (role == Qt::EditRole) return ToQString(text);
        // A box that is not editable takes its current text from this role, so TComboBox::Text
        // reads the stored string instead.
        if (role == Qt::DisplayRole) return ShownText(text);
        return {};
    }
    // row may equal the item count, which appends. The vector has to change between the begin and
    // end calls, since attached views update their own state from that pair.
    void insertItem(int row, ComboItem item) {
        beginInsertRows(QModelIndex(), row, row);
        items.insert(items.begin() + row, std::move(item));
        endInsertRows();
    }
    ComboItem takeItem(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        ComboItem item = std::move(items[static_cast<std::size_t>(row)]);
        items.erase(items.begin() + row);
        endRemoveRows();
        return item;
    }
    void replaceAll(std::vector<ComboItem> all) {
        beginResetModel();
        items = std::move(all);
        endResetModel();
    }
};

}  // namespace

struct TComboBox::Impl {
    QComboBox* box = nullptr;
    ComboModel* model = nullptr;

    // A change of the items must not change what the edit field shows.
    template <typename Fn>
    void KeepingEditText(Fn&& change) {
        // The text is read before the change because Qt may rewrite the edit field when rows
        // vanish or the current index moves.
        const QString shown = box->currentText();
        change();
        if (box->isEditable()) box->setEditText(shown);
    }
};

TComboBox::TComboBox(TWinControl* parent, Style style)
    : TControl(parent, new QComboBox(parent->ClientWidget())), impl_(std::make_unique<Impl>()) {
    QComboBox* box = impl_->box = static_cast<QComboBox*>(widget_);
    impl_->model = new ComboModel;
    // The box owns the model from here on; Impl keeps only a plain pointer to it.
    impl_->model->setParent(box);
    box->setModel(impl_->model);
    box->setEditable(style == Style::Editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Sizing to the contents would measure every history item.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(4);
    box->setMaxVisibleItems(8);
    // Only an editable box has a line edit; lineEdit() is null otherwise.
    if (box->isEditable()) {
        box->setCompleter(nullptr);
        MakeOneLine(box->lineEdit());
        // A history item is held whole, however long (the field's own limit is 32,767).
        box->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    }
    box->setCurrentIndex(-1);
    // Qt emits activated only for a choice by the user, so SetItemIndex does not reach OnClick.
    QObject::connect(box, &QComboBox::activated, box, [this](int) {
        if (OnClick) OnClick();
    });
    // Without a handler a key press goes on to the box. With one, a code that is zero after the
    // call makes the filter return true, and the box does not see the key.
    new EventHook(box, [this](QEvent* event) {
        if (event->type() != QEvent::KeyPress || !OnKeyDown) return false;
        int code = VirtualKeyOf(*static_cast<QKeyEvent*>(event));
        OnKeyDown(code);
        return code == 0;
    });
}

TComboBox::~TComboBox() = default;

int TComboBox::Count() const {
    return static_cast<int>(impl_->model->items.size());
}

const std::string& TComboBox::Item(int index) const {
    if (index < 0 || index >= Count()) throw base::EListError(index);
    return impl_->model->items[static_cast<std::size_t>(index)].text;
}

void TComboBox::Add(std::string text, std::unique_ptr<base::TObject> object) {
    Insert(Count(), std::move(text), std::move(object));
}

void TComboBox::Insert(int index, std::string text, std::unique_ptr<base::TObject> object) {
    if (index < 0 || index > Count()) throw base::EListError(index);
    // Qt would select the first entry of an empty box; inserting selects nothing.
    const bool noneSelected = impl_->box->currentIndex() < 0;
    impl_->KeepingEditText([&] {
        impl_->model->insertItem(index, {std::move(text), std::move(object)});
        if (noneSelected) impl_->box->setCurrentIndex(-1);
    });
}

void TComboBox::Delete(int index) {
    if (index < 0 || index >= Count()) throw base::EListError(index);
    const bool wasCurrent = impl_->box->currentIndex() == index;
    impl_->KeepingEditText([&] { impl_->model->takeItem(index); });
    if (wasCurrent && !impl_->box->isEditable()) impl_->box->setCurrentIndex(-1);
}

void TComboBox::Move(int from, int to) {
    if (from < 0 || from >= Count()) throw base::EListError(from);
    if (to < 0 || to >= Count()) throw base::EListError(to);
    if (from == to) return;
    const int current = impl_->box->currentIndex();
    impl_->KeepingEditText([&] { impl_->model->insertItem(to, impl_->model->takeItem(from)); });
    if (current == from && !impl_->box->isEditable()) impl_->box->setCurrentIndex(to);
}

void TComboBox::Clear() {
    // KeepingEditText is left out here, so the edit field is emptied along with the list.
    impl_->model->replaceAll({});
    impl_->box->setCurrentIndex(-1);
}

base::TObject* TComboBox::Object(int index) const {
    if (index < 0 || index >= Count()) throw base::EListError(index);
    return impl_->model->items[static_cast<std::size_t>(index)].object.get();
}

void TComboBox::FreeObject(int index) {
    if (index < 0 || index >= Count()) throw base::EListError(index);
    impl_->model->items[static_cast<std::size_t>(index)].object.reset();
}

void TComboBox::SetItems(std::vector<std::string> items) {
    std::vector<ComboItem> all;
    all.reserve(items.size());
    for (auto& text : items) all.push_back({std::move(text), nullptr});
    // The old items go with their objects, and the new ones start without any.
    impl_->KeepingEditText([&] { impl_->model->replaceAll(std::move(all)); });
}

std::vector<std::string> TComboBox::Items() const {
    std::vector<std::string> out;
    out.reserve(impl_->model->items.size());
    for (const auto& item : impl_->model->items) out.push_back(item.text);
    return out;
}

std::string TComboBox::Text() const {
    if (!impl_->box->isEditable()) {
        const int i = impl_->box->currentIndex();
        return i >= 0 && i < Count() ? Item(i) : std::string();
    }
    return FromQString(impl_->box->currentText());
}

bool TComboBox::TextFits() const {
    return !impl_->box->isEditable() || FitsActiveCodePage(impl_->box->currentText());
}

void TComboBox::SetText(const std::string& text) {
    if (impl_->box->isEditable()) impl_->box->setEditText(ToQString(text));
}

int TComboBox::ItemIndex() const {
    return impl_->box->currentIndex();
}

void TComboBox::SetItemIndex(int index) {
    // An index outside the list clears the selection: 5 in a box of three items becomes -1.
    impl_->box->setCurrentIndex(index >= 0 && index < Count() ? index : -1);
}

void TComboBox::SetPopupMenu(TPopupMenu* menu) {
    QComboBox* box = impl_->box;
    box->setContextMenuPolicy(menu != nullptr ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    QObject::disconnect(box, &QWidget::customContextMenuRequested, nullptr, nullptr);
    if (menu == nullptr) return;
    QObject::connect(box, &QWidget::customContextMenuRequested, box,
                     [box, menu](const QPoint& at) { menu->PopupAt(box, at.x(), at.y()); });
}

}  // namespace platform
