/*
 * Shows a db::Dataset in a table with single-row selection through a DatasetModel, and keeps the
 * grid's current row and the dataset's current record in step both ways. followDataset moves the
 * grid when the dataset moves, currentChanged moves the dataset when the user moves, and syncing_
 * stops each from echoing the other. setDataset must run before setColumns, setCellColors and
 * setFrozenColumns, which use the model it creates. Frozen columns are a second QTableView laid
 * over the left edge, sharing the model and selection model, with vertical scrolling linked both
 * ways. Cursor moves fetch rows the dataset has not read yet, and Down, Tab or Enter on the last
 * row can append a row.
 */
#include "platform/ui/DbGrid.h"

#include "platform/ui/Guard.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace ui {

DbGrid::DbGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Each row is the font height plus 6 px; the frozen overlay copies this height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // A header click reaches titleClicked only while titles are clickable (setTitlesClickable) and
    // only for a column the model maps to a field.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (model_ && horizontalHeader()->sectionsClickable()) {
            if (db::Field* f = model_->fieldAt(section)) {
                emit titleClicked(f);
            }
        }
    });
}

void DbGrid::setDataset(db::Dataset* dataset) {
    // Each call builds a new model parented to the grid; the dataset's currentChanged then drives
    // followDataset.
    model_ = new DatasetModel(dataset, this);
    setModel(model_);
    connect(dataset, &db::Dataset::currentChanged, this, &DbGrid::followDataset);
    // After a reset, the widths from setColumns are applied again and the current cell goes back
    // to the dataset's current row.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyWidths();
        followDataset(this->dataset() ? this->dataset()->currentRow() : -1);
    });
}

void DbGrid::setColumns(std::vector<GridColumn> columns) {
    model_->setColumns(std::move(columns));
    applyWidths();
}

GridColumn DbGrid::charColumn(const QString& field, int chars, const QString& title,
                              bool editable) const {
    // The width is chars average character widths plus 10 px, so 10 chars at 7 px give 80. The
    // last member gets the negation of editable.
    return GridColumn{field, title, chars * fontMetrics().averageCharWidth() + 10,
                      Qt::AlignLeft | Qt::AlignVCenter, !editable};
}

void DbGrid::finishEditing() {
    if (state() != QAbstractItemView::EditingState) {
        return;
    }
    // The current cell's open editor, wherever the focus is: just after a lookup closes the
    // focus may still be in its window.
    QWidget* editor = indexWidget(currentIndex());
    if (editor == nullptr) {
        editor = QApplication::focusWidget();
        // Editors are children of the viewport, so walking up from the focused widget stops at the
        // editor, or at null when the focus is elsewhere.
        while (editor && editor->parentWidget() != viewport()) {
            editor = editor->parentWidget();
        }
    }
    if (editor) {
        // commitData writes the editor's value into the model before closeEditor removes the
        // editor; closing first would lose what was typed.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DbGrid::setFrozenColumns(int count) {
    frozenCount_ = count;
    // The overlay and its connections are made on the first call only; later calls change the
    // count and lay the overlay out again.
    if (!frozen_) {
        frozen_ = new QTableView(this);
        frozen_->setFocusPolicy(Qt::NoFocus);
        frozen_->verticalHeader()->hide();
        frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frozen_->setSelectionBehavior(selectionBehavior());
        frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
        // Sharing the model and the selection model makes the frozen cells show the same data and
        // selection as the main view.
        frozen_->setModel(model());
        frozen_->setSelectionModel(selectionModel());
        frozen_->setAlternatingRowColors(alternatingRowColors());
        frozen_->setPalette(palette());
        frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        frozen_->horizontalHeader()->setSectionsClickable(false);
        // The viewport goes under the overlay, so the frozen columns paint over the main view's
        // first columns.
        viewport()->stackUnder(frozen_);
        // QAbstractSlider::setValue emits valueChanged only when the value changes, so the two
        // scroll bars driving each other do not loop.
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { layoutFrozen(); });
        connect(model(), &QAbstractItemModel::modelReset, this, [this] { layoutFrozen(); });
    }
    layoutFrozen();
}

int DbGrid::frozenWidth() const {
    int width = 0;
    // Frozen columns of 80, 60 and 100 px give 240; the sum stops at the model's column count.
    for (int c = 0; c < frozenCount_ && model() && c < model()->columnCount(); ++c) {
        width += columnWidth(c);
    }
    return width;
}

void DbGrid::layoutFrozen() {
    if (!frozen_) {
        return;
    }
    frozen_->setAlternatingRowColors(alternatingRowColors());
    frozen_->setPalette(palette());
    const int columns = model() ? model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c) {
        // The overlay shows only the first frozenCount_ columns, at the main view's widths.
        frozen_->setColumnHidden(c, c >= frozenCount_);
        if (c < frozenCount_) {
            frozen_->setColumnWidth(c, columnWidth(c));
        }
    }
    frozen_->setVisible(frozenCount_ > 0);
    // The height takes in the header plus the viewport, so the overlay's header and rows line up
    // with the main view's.
    frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), frozenWidth(),
                         viewport()->height() + horizontalHeader()->height());
}

void DbGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    layoutFrozen();
}

QModelIndex DbGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    db::Dataset* ds = dataset();
    if (ds && ds->canFetchMore()) {
        // Ctrl+End goes to the last row of the whole result, so fetchAll runs under a wait cursor
        // first.
        if (action == MoveEnd && modifiers.testFlag(Qt::ControlModifier)) {
            // The last row is the last of the whole result: read the rest first.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            guard([ds] { ds->fetchAll(); })();
            QApplication::restoreOverrideCursor();
        } else if (action == MoveDown || action == MoveNext || action == MovePageDown) {
            // Keys typed ahead of the slices read between events still move as far as asked.
            const int page = std::max(1, viewport()->height() /
                                             std::max(1, verticalHeader()->defaultSectionSize()));
            const int wanted = currentIndex().row() + 1 + (action == MovePageDown ? page : 1);
            guard([ds, wanted] {
                // Each round asks fetchMore for the rows still missing, until there are enough or
                // the dataset has no more.
                while (ds->recordCount() < wanted && ds->canFetchMore()) {
                    ds->fetchMore(wanted - ds->recordCount());
                }
            })();
        }
    }
    const QModelIndex current = QTableView::moveCursor(action, modifiers);
    // A cell moved to from the right must not end up hidden under the frozen columns.
    if (frozen_ && action == MoveLeft && current.column() >= frozenCount_ &&
        visualRect(current).topLeft().x() < frozenWidth()) {
        const int shift = visualRect(current).topLeft().x() - frozenWidth();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift);
    }
    return current;
}

void DbGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Frozen columns always show in the overlay, so scrolling to them is skipped; scrolling would
    // shift the main view's columns under them.
    if (!frozen_ || index.column() >= frozenCount_) {
        QTableView::scrollTo(index, hint);
    }
}

void DbGrid::applyWidths() {
    if (!model_) {
        return;
    }
    const auto& cols = model_->columns();
    for (int c = 0; c < int(cols.size()); ++c) {
        // A width of 0 or less leaves the column as the view has it.
        if (cols[c].width > 0) {
            setColumnWidth(c, cols[c].width);
        }
    }
}

void DbGrid::setCellColors(DatasetModel::ColorsFn fn) {
    model_->setCellColors(std::move(fn));
}

void DbGrid::setAlternateRowColor(const QColor& color) {
    // Alternation and the AlternateBase colour are set on the grid; layoutFrozen copies both to
    // the overlay.
    setAlternatingRowColors(true);
    QPalette p = palette();
    p.setColor(QPalette::AlternateBase, color);
    setPalette(p);
}

void DbGrid::setTitlesClickable(bool on) {
    horizontalHeader()->setSectionsClickable(on);
}

db::Field* DbGrid::selectedField() const {
    return model_ ? model_->fieldAt(currentIndex().column()) : nullptr;
}

void DbGrid::setSelectedField(const QString& fieldName) {
    // An unknown field name leaves the current cell alone; otherwise the cell stays on the current
    // row, or goes to row 0 when there is none.
    const int column = model_ ? model_->columnOf(fieldName) : -1;
    if (column >= 0) {
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        setCurrentIndex(model_->index(row, column));
    }
}

void DbGrid::followDataset(int row) {
    if (syncing_ || !model_) {
        return;
    }
    // While syncing_ is set, the currentChanged this triggers does not call setRecNo back.
    syncing_ = true;
    model_->setSelectedRow(row);
    if (row >= 0 && row < model_->rowCount()) {
        // A reset of the model forgets the current cell: the column the user was in stays.
        const int column = currentIndex().isValid() ? currentIndex().column() : lastColumn_;
        // The column is clamped to the last one in case the reset left fewer columns.
        setCurrentIndex(model_->index(row, std::min(column, model_->columnCount() - 1)));
    }
    syncing_ = false;
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (current.isValid()) {
        // The column is remembered so that followDataset can return to it after a reset has
        // cleared the current cell.
        lastColumn_ = current.column();
    }
    // Only a row change moves the dataset; moving across the columns of one row does not.
    if (syncing_ || !model_ || !current.isValid() || current.row() == previous.row()) {
        return;
    }
    db::Dataset* ds = dataset();
    // recNo counts from 1, so row 0 is record 1; there is no call when the dataset is already
    // there.
    if (ds && ds->isActive() && ds->recNo() != current.row() + 1) {
        syncing_ = true;
        guard([ds, row = current.row()] { ds->setRecNo(row + 1); })();
        syncing_ = false;
    }
    model_->setSelectedRow(current.row());
    viewport()->update();
}

bool DbGrid::lastRowBlank() const {
    const db::Dataset* ds = dataset();
    // Needs a non-empty dataset; appendRow checks that before calling.
    const int last = ds->recordCount() - 1;
    for (int f = 0; f < ds->fieldCount(); ++f) {
        if (!ds->valueAt(last, f).isNull()) {
            return false;
        }
    }
    return true;
}

// Appends a row below the last one and moves to it, in the given column (-1: the first
// editable one); false when there was nothing to do.
bool DbGrid::appendRow(int column) {
    db::Dataset* ds = dataset();
    // Appends only with appendOnDown_ set, on an active, non-empty dataset, from its last row, and
    // only when that row is not entirely null, so repeated presses do not stack blank rows.
    if (!appendOnDown_ || !ds || !ds->isActive() || ds->isEmpty() ||
        currentIndex().row() != ds->recordCount() - 1 || lastRowBlank()) {
        return false;
    }
    guard([ds] {
        ds->append();
        ds->post();
    })();
    const int row = ds->recordCount() - 1;
    // The loop condition column < 0 stops at the first editable column; when none is editable,
    // column 0 is used.
    for (int c = 0; column < 0 && c < model_->columnCount(); ++c) {
        if (model_->flags(model_->index(row, c)).testFlag(Qt::ItemIsEditable)) {
            column = c; // Enter or Tab from the last cell: on to the first cell to type in
        }
    }
    setCurrentIndex(model_->index(row, std::max(column, 0)));
    return true;
}

void DbGrid::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool next = event->key() == Qt::Key_Tab || (enterLikeTab_ && enter);
    // Only outside editing: Down without modifiers in any column, or Tab (or Enter when it acts as
    // Tab) in the last column.
    if (state() != QAbstractItemView::EditingState && model_ &&
        ((event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) ||
         (next && currentIndex().column() == model_->columnCount() - 1))) {
        // Down keeps the current column; Tab or Enter asks appendRow for the first editable one.
        const int column = event->key() == Qt::Key_Down ? currentIndex().column() : -1;
        if (appendRow(column)) {
            event->accept();
            return;
        }
    }
    if (enterLikeTab_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        state() != QAbstractItemView::EditingState) {
        // Outside editing, Enter moves like Tab through this class's moveCursor, so unread rows
        // are fetched first; the key is consumed even when there is no next cell.
        const QModelIndex next = moveCursor(QAbstractItemView::MoveNext, event->modifiers());
        if (next.isValid()) {
            setCurrentIndex(next);
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DbGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Only a double click on a cell emits rowDoubleClicked, not one on the empty area below the
    // rows.
    if (indexAt(event->position().toPoint()).isValid()) {
        emit rowDoubleClicked();
    }
}

} // namespace ui
