/*
 * An item delegate that chooses an in-cell editor for each column, keyed by the lower-cased field
 * name the column shows. createEditor (through newEditor) builds a combo box, a line edit (numeric
 * when a range is set) or the default editor. setEditorData fills the editor from the model.
 * setModelData parses the edited text, checks any range, stores the value with setData through
 * guard and then runs the column's exit handler. The delegate's event filter keeps an editor open
 * while another window has the focus, and makes Enter commit and move to the next cell.
 */
#include "platform/ui/GridEditors.h"

#include "platform/db/Value.h"
#include "platform/ui/DatasetModel.h"
#include "platform/ui/Format.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Prompts.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace ui {

namespace {

// The field a column of a dataset grid shows: the configured column's, else the dataset's.
QString fieldNameOf(const QModelIndex& index) {
    // Any model other than a DatasetModel gives an empty name.
    const auto* model = qobject_cast<const DatasetModel*>(index.model());
    if (!model) {
        return {};
    }
    const std::vector<GridColumn>& columns = model->columns();
    // When the grid has configured columns they decide the field; an index beyond them gives an
    // empty name.
    if (!columns.empty()) {
        return index.column() < int(columns.size()) ? columns[size_t(index.column())].field
                                                    : QString();
    }
    const db::Field* field = model->fieldAt(index.column());
    return field ? field->name() : QString();
}

} // namespace

const GridEditors::Column* GridEditors::columnFor(const QModelIndex& index) const {
    // Lower-casing matches the lower-cased keys written by the set* methods, so "Qty" and "QTY"
    // find the same entry.
    const auto it = columns_.find(fieldNameOf(index).toLower());
    return it == columns_.end() ? nullptr : &it->second;
}

void GridEditors::setLineEditor(const QString& field, std::function<void(QLineEdit*)> setup,
                                std::function<void()> onExit) {
    // Assigning replaces whatever editor the field had before, of any kind; the same holds for the
    // other set* methods.
    columns_[field.toLower()] =
        Column{false, {}, std::move(setup), std::move(onExit), std::nullopt};
}

void GridEditors::setNumberEditor(const QString& field, NumericRange range,
                                  std::function<void(QLineEdit*)> setup,
                                  std::function<void()> onExit) {
    columns_[field.toLower()] = Column{false, {}, std::move(setup), std::move(onExit), range};
}

void GridEditors::setComboEditor(const QString& field, const QStringList& items,
                                 std::function<void()> onExit) {
    columns_[field.toLower()] = Column{true, items, {}, std::move(onExit), std::nullopt};
}

QWidget* GridEditors::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QWidget* editor = newEditor(parent, option, index);
    // A cell editor has no label beside it: a screen reader names it by its column.
    if (editor) {
        // The title comes from the model's horizontal header for the cell's column.
        editor->setAccessibleName(
            index.model()->headerData(index.column(), Qt::Horizontal).toString());
    }
    return editor;
}

QWidget* GridEditors::newEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Column* column = columnFor(index);
    if (!column) {
        // Columns without a configured editor get the delegate's default editor.
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    if (column->combo) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true); // the list's texts or free text
        // NoInsert keeps free text typed into the combo out of its list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMaxVisibleItems(8);
        combo->addItems(column->items);
        return combo;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    if (column->range) {
        // The numeric validator is set before setup runs, so setup can replace it or adjust the
        // edit further.
        setNumeric(edit);
    }
    if (column->setup) {
        column->setup(edit);
    }
    return edit;
}

void GridEditors::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const auto* model = qobject_cast<const DatasetModel*>(index.model());
    const db::Field* field = model ? model->fieldAt(index.column()) : nullptr;
    QString text = index.data(Qt::DisplayRole).toString();
    // For fields other than text, the raw edit value is used rather than the display text; a set
    // edit format is applied with formatFloat, and a null value gives empty text.
    if (field && field->type() != db::FieldType::Text) {
        const QVariant v = index.data(Qt::EditRole);
        text = v.isNull() ? QString()
               : field->editFormat.isEmpty()
                   ? db::variantToText(v)
                   : formatFloat(field->editFormat, db::variantToDouble(v));
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setEditText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // Selected, so a key that starts the edit replaces the text, as typing into a cell does.
        edit->setText(text);
        edit->selectAll();
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void GridEditors::setModelData(QWidget* editor, QAbstractItemModel* model,
                               const QModelIndex& index) const {
    const Column* column = columnFor(index);
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        text = combo->currentText();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        text = edit->text();
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const auto* dm = qobject_cast<const DatasetModel*>(model);
    const db::Field* field = dm ? dm->fieldAt(index.column()) : nullptr;
    QVariant value;
    // Empty text leaves value null, which clears the cell. With int32() and the text
    // "2147483647.6", contains rounds to 2147483648, which is above the maximum, so the message is
    // shown and nothing is stored or run.
    if (column && column->range) {
        const std::optional<double> number = numericValue(text);
        if (!number && !text.isEmpty()) {
            return; // a lone minus or point: nothing to store
        }
        if (number && !column->range->contains(*number)) {
            Prompts::current().message({column->range->outOfRangeMessage(), MessageKind::Warning});
            return;
        }
        if (number) {
            value = *number;
        }
    } else if (!text.trimmed().isEmpty()) {
        if (field && field->type() != db::FieldType::Text) {
            bool ok = false;
            const double d = QString(text).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
            value = ok ? QVariant(d) : QVariant();
        } else {
            value = text;
        }
    }
    // The exit handler runs after the store attempt, whatever setData returned.
    guard([&] { model->setData(index, value, Qt::EditRole); })();
    if (column && column->onExit) {
        guard(column->onExit)();
    }
}

bool GridEditors::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::FocusOut) {
        // Qt stores and closes an editor whenever its window loses the focus; a question
        // shown over the window (the exit question on Esc) must find the editor as it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Returning false here skips the base filter, which would otherwise commit and close the
        // editor. The event still reaches the editor.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
            return false;
        }
    }
    if (editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter stores the value and moves on as Tab does.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
            // Returning true consumes the key, so the line edit or combo does not also act on
            // Enter.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace ui
