/*
 * Makes the widgets behind the controls of dialogs, and popup windows, and reads and writes a
 * widget's text by its kind. CreateControlWindow looks the class name up in a process-wide table
 * of factories, lets the factory build a child widget, then registers, places and shows or hides
 * it. The factories turn style bits into Qt settings and connect Qt signals to
 * NotifyControlParent, which carries them to the control's parent. Some widgets look their style
 * up by window id when they act, so registration has to come before their events. Radio buttons
 * made one after another share a group remembered on their parent widget.
 */
#include "ui/platform/WindowClass.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <map>
#include <mutex>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"
#include "ui/platform/ScrollBar.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {
namespace {

// A dynamic property on the parent widget that holds the QButtonGroup new radio buttons join. Kept
// per parent, it stops two dialogs from mixing their groups.
constexpr const char* kRadioGroupProperty = "zorvRadioGroup";

// Lowers A to Z only and leaves other bytes alone, so the result depends on no locale and UTF-8
// names stay intact: "SysListView32" becomes "syslistview32". Table keys have this form, so a
// lookup has to fold its name first.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Multi-line texts travel with "\r\n" line breaks, as the program's
// resources and files write them; widgets keep "\n".
QString FromMultiLine(const std::string& text) {
  QString q = QString::fromStdString(text);
  // Only the pair is replaced: "a\r\nb" (4 characters) becomes "a\nb" (3), while a lone "\r" stays
  // in the text.
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return q;
}

// The reverse of FromMultiLine. It expects bare "\n" breaks, as QPlainTextEdit::toPlainText gives
// them; a text that already had "\r\n" would come out with "\r\r\n".
std::string ToMultiLine(const QString& text) {
  QString q = text;
  q.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return q.toStdString();
}

// ---- the standard controls' widgets

class CStaticWidget final : public QWidget {
 public:
  // Takes the text but not the style: the window is registered after the factory returns, so the
  // style is looked up by id at each paint and click. A later change of the style bits therefore
  // takes effect without a new widget.
  CStaticWidget(const SControlInfo& info, QWidget* parent) : QWidget(parent), text_(info.text) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text) {
    text_ = text;
    // Schedules a repaint through the event loop; nothing is drawn inside this call.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    CPainter dc(painter);
    const uint32_t style = GetStyleOf(IdOf(this));
    // Shadow colour first and highlight second is what makes the edge look sunken.
    if (style & kStaticSunken) {
      dc.Draw3dRect(SRect{0, 0, width(), height()}, GetSysColor(ESysColor::kBtnShadow),
                    GetSysColor(ESysColor::kBtnHighlight));
    }
    uint32_t flags = kDtExpandTabs;
    if (style & kStaticCenter) flags |= kDtCenter;
    if (style & kStaticRight) flags |= kDtRight;
    if (style & kStaticNoPrefix) flags |= kDtNoPrefix;
    // Vertical centring works on a single line, so kStaticCenterImage gives up word breaking. For
    // example, kStaticCenter with kStaticCenterImage yields expand-tabs, centre, single-line and
    // vcenter; kStaticCenter alone yields expand-tabs, centre and word-break.
    flags |= (style & kStaticCenterImage) ? (kDtSingleLine | kDtVCenter) : kDtWordBreak;
    dc.SetBkMode(EBkMode::kTransparent);
    dc.SetTextColor(isEnabled() ? FromQColor(palette().color(QPalette::WindowText))
                                : GetSysColor(ESysColor::kGrayText));
    dc.DrawText(text_, SRect{0, 0, width(), height()}, flags);
  }
  // Qt delivers a double click as press, release, double click, release, so a parent of a
  // kStaticNotify static gets kNotifyClicked, kNotifyStaticDoubleClick and kNotifyClicked again,
  // in that order.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && (GetStyleOf(IdOf(this)) & kStaticNotify)) {
      _Private::NotifyControlParent(this, kNotifyClicked);
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && (GetStyleOf(IdOf(this)) & kStaticNotify)) {
      _Private::NotifyControlParent(this, kNotifyStaticDoubleClick);
    } else {
      event->ignore();  // a static without notify is no target: the window under it takes it
    }
  }

 private:
  std::string text_;
};

// A single-line edit that reports focus changes. The base class handles the event first, so a
// parent's handler finds the edit with its focus change already carried out.
class CLineEdit final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    _Private::NotifyControlParent(this, kNotifyEditSetFocus);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    _Private::NotifyControlParent(this, kNotifyEditKillFocus);
  }
};

// A multi-line edit that reports focus like CLineEdit and also decides whether Enter belongs to
// the text or to the dialog.
class CTextEdit final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(GetStyleOf(IdOf(this)) & kEditWantReturn)) {
      // Enter belongs to the dialog's default button; Ctrl+Enter makes the line.
      if (!(event->modifiers() & Qt::ControlModifier)) {
        // An ignored key event travels on to the parent widget, which is how the dialog gets to
        // see the Enter.
        event->ignore();
        return;
      }
      // insertPlainText also works on a read-only edit, so the check has to be made here. The key
      // counts as handled either way and does not reach the dialog.
      if (!isReadOnly()) insertPlainText(QStringLiteral("\n"));
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusInEvent(event);
    _Private::NotifyControlParent(this, kNotifyEditSetFocus);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    _Private::NotifyControlParent(this, kNotifyEditKillFocus);
  }
};

// A combo box that reports its list opening and closing as well as its focus.
class CComboWidget final : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    // Sent before the list opens, so a parent can still fill or change the entries that are about
    // to be shown.
    _Private::NotifyControlParent(this, kNotifyComboDropDown);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // Sent once the base class has closed the list, the mirror image of showPopup.
    _Private::NotifyControlParent(this, kNotifyComboCloseUp);
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QComboBox::focusInEvent(event);
    _Private::NotifyControlParent(this, kNotifyComboSetFocus);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QComboBox::focusOutEvent(event);
    _Private::NotifyControlParent(this, kNotifyComboKillFocus);
  }
};

// The plain window behind RegisterCustomWindowClass: it fills its background and leaves the rest
// to the CWindow attached to it. The colour is resolved once, here in the constructor, so it does
// not follow a later change of the system colours.
class CCustomWidget final : public QWidget {
 public:
  CCustomWidget(QWidget* parent, ESysColor background, ECursor cursor) : QWidget(parent) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ToQColor(GetSysColor(background)));
    setPalette(colours);
    setAutoFillBackground(true);
    // A widget without a cursor of its own shows its parent's, so the arrow and default cases set
    // none.
    if (cursor != ECursor::kArrow && cursor != ECursor::kDefault) {
      setCursor(static_cast<Qt::CursorShape>(_Private::CursorShapeOf(cursor)));
    }
  }
};

// ---- factories

void JoinRadioGroup(QAbstractButton* radio, uint32_t style, QWidget* parent) {
  // With no property, or one that CreateControlWindow has cleared, the value converts to a null
  // pointer and a new group is started below. Membership thus follows the order of creation: with
  // radios A (kStyleGroup), B, C (kStyleGroup) and D, A and B form one group, C and D another.
  auto* group = qobject_cast<QButtonGroup*>(parent->property(kRadioGroupProperty).value<QObject*>());
  if (group == nullptr || (style & kStyleGroup)) {
    // The parent owns the group, so the pointer kept in its property stays valid for as long as
    // the parent lives. Starting a new group leaves the earlier one working for its own buttons.
    group = new QButtonGroup(parent);
    parent->setProperty(kRadioGroupProperty, QVariant::fromValue<QObject*>(group));
  }
  // Without a group, Qt would treat the radio buttons of one parent as a single exclusive set and
  // clear buttons across group borders.
  group->addButton(radio);
}

QWidget* MakeButton(const SControlInfo& info, QWidget* parent) {
  const QString text = QString::fromStdString(info.text);
  // The kinds are tested in a fixed order, so with several kind bits set the group box wins, then
  // the check box, then the radio button; none of them means a push button. A group box returns
  // early and sends no click notification.
  if (info.style & kButtonGroupBox) {
    auto* box = new QGroupBox(text, parent);
    box->setFlat(info.style & kButtonFlat);
    // A frame only: a click on it goes to the control beneath, also when a
    // template lists the frame after the controls inside it (it then lies
    // above them).
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
  }
  QAbstractButton* button = nullptr;
  if (info.style & kButtonCheckBox) {
    button = new QCheckBox(text, parent);
  } else if (info.style & kButtonRadio) {
    button = new QRadioButton(text, parent);
    JoinRadioGroup(button, info.style, parent);
  } else {
    auto* push = new QPushButton(text, parent);
    push->setDefault(info.style & kButtonDefault);
    push->setFlat(info.style & kButtonFlat);
    button = push;
  }
  // Emitted for a user's click or a call of click(), not for setChecked, so setting a check mark
  // from code sends no command. The captured pointer cannot outlive its button, since the
  // connection ends with the sender.
  QObject::connect(button, &QAbstractButton::clicked,
                   [button] { _Private::NotifyControlParent(button, kNotifyClicked); });
  return button;
}

QWidget* MakeStatic(const SControlInfo& info, QWidget* parent) { return new CStaticWidget(info, parent); }

// kEditCenter wins when both alignment bits are set; neither means left.
Qt::Alignment EditAlignment(uint32_t style) {
  if (style & kEditCenter) return Qt::AlignHCenter;
  if (style & kEditRight) return Qt::AlignRight;
  return Qt::AlignLeft;
}

QWidget* MakeEdit(const SControlInfo& info, QWidget* parent) {
  const bool framed = info.style & (kStyleBorder | kStyleClientEdge);
  if (info.style & kEditMultiLine) {
    auto* edit = new CTextEdit(FromMultiLine(info.text), parent);
    edit->setReadOnly(info.style & kEditReadOnly);
    edit->setLineWrapMode((info.style & kEditAutoHScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    // Without the scroll style the bar is hidden, but the text can still be scrolled with the
    // caret.
    edit->setVerticalScrollBarPolicy((info.style & kStyleVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy((info.style & kStyleHScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!framed) edit->setFrameShape(QFrame::NoFrame);
    // Connected after the constructor has set the initial text, so that text sends no
    // notification. Later changes do, whether typed or set through SetWidgetText, so a handler
    // that sets the text itself must expect to be called again.
    QObject::connect(edit, &QPlainTextEdit::textChanged,
                     [edit] { _Private::NotifyControlParent(edit, kNotifyEditChange); });
    return edit;
  }
  auto* edit = new CLineEdit(QString::fromStdString(info.text), parent);
  edit->setReadOnly(info.style & kEditReadOnly);
  edit->setFrame(framed);
  edit->setAlignment(EditAlignment(info.style) | Qt::AlignVCenter);
  if (info.style & kEditPassword) edit->setEchoMode(QLineEdit::Password);
  if (info.style & kEditNumber) {
    // The pattern also matches the empty string, so the user can clear the field. The edit owns
    // the validator and deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  }
  QObject::connect(edit, &QLineEdit::textChanged, [edit] { _Private::NotifyControlParent(edit, kNotifyEditChange); });
  return edit;
}

QWidget* MakeCombo(const SControlInfo& info, QWidget* parent) {
  auto* combo = new CComboWidget(parent);
  combo->setEditable(info.style & kComboDropDown);
  // lineEdit() is null for a combo box that is not editable, so the text and the edit signal are
  // set up in this branch alone.
  if (combo->isEditable()) {
    // Otherwise Enter in the edit field would add the typed text to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setEditText(QString::fromStdString(info.text));
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                     [combo] { _Private::NotifyControlParent(combo, kNotifyComboEditChange); });
  }
  // Sent when the user picks an entry, even the one already selected; selecting from code does not
  // emit it.
  QObject::connect(combo, &QComboBox::activated, [combo] { _Private::NotifyControlParent(combo, kNotifySelChange); });
  return combo;
}

QWidget* MakeListBox(const SControlInfo& info, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSortingEnabled(info.style & kListBoxSort);
  list->setSelectionMode((info.style & kListBoxMultiSelect) ? QAbstractItemView::MultiSelection
                                                            : QAbstractItemView::SingleSelection);
  if (!(info.style & (kStyleBorder | kStyleClientEdge))) list->setFrameShape(QFrame::NoFrame);
  // Unlike the combo box's signal, this one also fires when code changes the selection.
  QObject::connect(list, &QListWidget::itemSelectionChanged,
                   [list] { _Private::NotifyControlParent(list, kNotifySelChange); });
  QObject::connect(list, &QListWidget::itemDoubleClicked,
                   [list] { _Private::NotifyControlParent(list, kNotifyListDoubleClick); });
  return list;
}

QWidget* MakeListView(const SControlInfo& info, QWidget* parent) {
  auto* view = new QTreeWidget(parent);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setHeaderHidden(info.style & kListViewNoColumnHeader);
  // Qt would otherwise show "1" as the heading of the default column.
  view->headerItem()->setText(0, QString());  // no columns yet, no heading
  view->setSelectionMode((info.style & kListViewSingleSelect) ? QAbstractItemView::SingleSelection
                                                              : QAbstractItemView::ExtendedSelection);
  if (info.style & kListViewSortAscending) {
    // With sorting on, a click on a header sorts the rows anew, so a row number holds for the
    // current order and does not identify an item for good.
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
  }
  if (!(info.style & (kStyleBorder | kStyleClientEdge))) view->setFrameShape(QFrame::NoFrame);
  // Gives the item's index among the top-level rows, or -1 for none. The notifications below pass
  // the row and then the column, with -1 for the one that does not apply.
  auto rowOf = [view](QTreeWidgetItem* item) { return item != nullptr ? view->indexOfTopLevelItem(item) : -1; };
  QObject::connect(view, &QTreeWidget::itemClicked, [view, rowOf](QTreeWidgetItem* item) {
    _Private::NotifyControlParent(view, SNotify{0, kNotifyItemClick, kNoWindow, rowOf(item), -1});
  });
  QObject::connect(view, &QTreeWidget::itemDoubleClicked, [view, rowOf](QTreeWidgetItem* item) {
    _Private::NotifyControlParent(view, SNotify{0, kNotifyItemDoubleClick, kNoWindow, rowOf(item), -1});
  });
  // Once the selection has changed (Qt moves the current row before it
  // selects it), with the first selected row.
  QObject::connect(view, &QTreeWidget::itemSelectionChanged, [view, rowOf] {
    const QList<QTreeWidgetItem*> selected = view->selectedItems();
    const int row = selected.isEmpty() ? -1 : rowOf(selected.front());
    _Private::NotifyControlParent(view, SNotify{0, kNotifyItemChanged, kNoWindow, row, -1});
  });
  QObject::connect(view->header(), &QHeaderView::sectionClicked, [view](int column) {
    _Private::NotifyControlParent(view, SNotify{0, kNotifyHeaderClick, kNoWindow, -1, column});
  });
  return view;
}

QWidget* MakeProgress(const SControlInfo& info, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // Progress runs from 0 to 100 until its user sets another range.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setOrientation((info.style & kRangeVertical) ? Qt::Vertical : Qt::Horizontal);
  return bar;
}

QWidget* MakeSlider(const SControlInfo& info, QWidget* parent) {
  auto* slider = new QSlider((info.style & kRangeVertical) ? Qt::Vertical : Qt::Horizontal, parent);
  slider->setRange(0, 100);
  // Qt emits actionTriggered after it moves the slider position but before it updates the value,
  // so sliderPosition() is the new place while value() would still be the old one. setValue from
  // code does not emit it, so the parent hears of user moves only.
  QObject::connect(slider, &QSlider::actionTriggered, [slider] {
    _Private::NotifyControlParent(slider, SNotify{0, kNotifyPositionChanged, kNoWindow, slider->sliderPosition(), -1});
  });
  return slider;
}

// A bar that only asks: its parent answers each request by setting the
// position (scrolling code that computes where it may go, ScrollBar.h).
void MakeAskingScrollBar(QScrollBar* bar) {
  QObject::connect(bar, &QScrollBar::actionTriggered, [bar](int action) {
    int request = -1;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
        request = kScrollLineUp;
        break;
      case QAbstractSlider::SliderSingleStepAdd:
        request = kScrollLineDown;
        break;
      case QAbstractSlider::SliderPageStepSub:
        request = kScrollPageUp;
        break;
      case QAbstractSlider::SliderPageStepAdd:
        request = kScrollPageDown;
        break;
      case QAbstractSlider::SliderToMinimum:
        request = kScrollTop;
        break;
      case QAbstractSlider::SliderToMaximum:
        request = kScrollBottom;
        break;
      case QAbstractSlider::SliderMove:
        request = kScrollThumbTrack;
        break;
      default:
        // Other actions, such as SliderNoAction, are no request; the bar is left as it is.
        return;
    }
    // Has to be read before the position is put back. With value 10 and a page step of 20, a page
    // down gives 30 here; the bar returns to 10 and the parent receives kScrollPageDown with 30.
    const int wanted = bar->sliderPosition();
    // The parent decides where the bar goes; until it does, it stays.
    const bool blocked = bar->blockSignals(true);
    bar->setSliderPosition(bar->value());
    bar->blockSignals(blocked);
    // Comes last, since the parent may set a new position in its handler; putting the slider back
    // afterwards would undo that answer.
    _Private::NotifyControlParent(bar, SNotify{0, kNotifyScroll, kNoWindow, request, wanted});
  });
  // The end of a drag sends two requests in order: the final thumb position, then kScrollEnd with
  // the value as the first handler left it.
  QObject::connect(bar, &QScrollBar::sliderReleased, [bar] {
    _Private::NotifyControlParent(bar, SNotify{0, kNotifyScroll, kNoWindow, kScrollThumbPosition, bar->sliderPosition()});
    _Private::NotifyControlParent(bar, SNotify{0, kNotifyScroll, kNoWindow, kScrollEnd, bar->value()});
  });
}

QWidget* MakeScrollBar(const SControlInfo& info, QWidget* parent) {
  auto* bar = new QScrollBar((info.style & kRangeVertical) ? Qt::Vertical : Qt::Horizontal, parent);
  // An empty range leaves nothing to scroll until the owner sets a real one.
  bar->setRange(0, 0);
  if (info.style & kScrollBarAsksParent) {
    MakeAskingScrollBar(bar);
    return bar;
  }
  // As with the slider, the position is read because the value is not yet updated at this point.
  QObject::connect(bar, &QScrollBar::actionTriggered, [bar] {
    _Private::NotifyControlParent(bar, SNotify{0, kNotifyPositionChanged, kNoWindow, bar->sliderPosition(), -1});
  });
  return bar;
}

QWidget* MakeTabs(const SControlInfo&, QWidget* parent) {
  auto* tabs = new QTabBar(parent);
  tabs->setDrawBase(true);
  // Also fires for changes made by code, including the first tab added, which moves the index from
  // -1 to 0. The index is -1 when no tab is left.
  QObject::connect(tabs, &QTabBar::currentChanged, [tabs](int index) {
    _Private::NotifyControlParent(tabs, SNotify{0, kNotifyTabSelChange, kNoWindow, index, -1});
  });
  return tabs;
}

// The table from folded class name to factory, with the standard classes entered at construction.
// Its mutex guards lookups and additions; the factories themselves run outside it.
class CClassTable {
 public:
  static CClassTable& Instance() {
    static CClassTable* table = new CClassTable;  // used until the last window goes
    return *table;
  }

  bool Add(const std::string& name, TWindowFactory factory) {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace leaves an existing entry alone and reports false, so a program's class cannot
    // replace a standard one, whatever its letter case.
    return factories_.emplace(Folded(name), std::move(factory)).second;
  }

  // Returns a copy, empty when the name is unknown, so that the lock is released before the
  // factory is called. A factory may then create controls of its own, which comes back here; the
  // mutex is not recursive.
  TWindowFactory Find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = factories_.find(Folded(name));
    return it != factories_.end() ? it->second : TWindowFactory();
  }

 private:
  // These keys bypass Folded, so they have to be written in lower case or no lookup would find
  // them.
  CClassTable() {
    factories_.emplace("button", MakeButton);
    factories_.emplace("static", MakeStatic);
    factories_.emplace("edit", MakeEdit);
    factories_.emplace("combobox", MakeCombo);
    factories_.emplace("listbox", MakeListBox);
    factories_.emplace("syslistview32", MakeListView);
    factories_.emplace("msctls_progress32", MakeProgress);
    factories_.emplace("msctls_trackbar32", MakeSlider);
    factories_.emplace("scrollbar", MakeScrollBar);
    factories_.emplace("systabcontrol32", MakeTabs);
    factories_.emplace("scrollbar", MakeScrollBar);
  }

  mutable std::mutex mutex_;
  std::map<std::string, TWindowFactory> factories_;  // by folded name
};

// A combo box's resource height counts its list; the box itself keeps its own.
SRect PlacedRect(const QWidget* widget, const SRect& rect) {
  if (qobject_cast<const QComboBox*>(widget) == nullptr) return rect;
  // Keeps the corner and the width and replaces the height: a resource rectangle 100 wide and 80
  // high becomes 100 by 24 if the box's size hint is 24 high.
  return SRect::FromSize(rect.left, rect.top, rect.Width(), widget->sizeHint().height());
}

}  // namespace

bool RegisterWindowClass(const std::string& className, TWindowFactory factory) {
  // An empty factory is refused because Find uses one to say that a name is unknown.
  if (className.empty() || !factory) return false;
  return CClassTable::Instance().Add(className, std::move(factory));
}

bool RegisterCustomWindowClass(const std::string& className, ESysColor background, ECursor cursor) {
  // Asked first because RegisterWindowClass answers false for a name that is taken. A standard
  // class name also answers true here and keeps its own factory.
  if (IsWindowClassRegistered(className)) return true;
  // The colour and the cursor are captured by value, since the factory is stored and runs long
  // after this call.
  return RegisterWindowClass(className, [background, cursor](const SControlInfo& info, QWidget* parent) -> QWidget* {
    auto* widget = new CCustomWidget(parent, background, cursor);
    // A tab stop takes the keyboard's focus, by the Tab key and by a click.
    if (info.style & kStyleTabStop) widget->setFocusPolicy(Qt::StrongFocus);
    return widget;
  });
}

bool IsWindowClassRegistered(const std::string& className) {
  return static_cast<bool>(CClassTable::Instance().Find(className));
}

WindowId CreateControlWindow(const SControlInfo& info, const SRect& rect, WindowId parent) {
  QWidget* parentWidget = WidgetOf(parent);
  if (parentWidget == nullptr) {
    ZORV_TRACE("CreateControlWindow - control %d: the parent is no window", info.controlId);
    return kNoWindow;
  }
  const TWindowFactory factory = CClassTable::Instance().Find(info.className);
  if (!factory) {
    ZORV_TRACE("CreateControlWindow - control %d: unknown window class '%s'", info.controlId, info.className.c_str());
    return kNoWindow;
  }
  // A group that is no radio button ends the radio group before it.
  if ((info.style & kStyleGroup) && !(info.style & kButtonRadio && Folded(info.className) == "button")) {
    parentWidget->setProperty(kRadioGroupProperty, QVariant());
  }
  QWidget* widget = factory(info, parentWidget);
  if (widget == nullptr) return kNoWindow;
  // Comes before the text, the geometry and the visibility, because events set off by those may
  // look up the widget's id and style.
  const WindowId id = RegisterWindow(widget, info.className, info.controlId, info.style);
  // Custom windows keep the resource's text as their own.
  if (!info.text.empty() && _Private::WidgetText(widget).empty()) _Private::SetWidgetText(widget, info.text);
  widget->setGeometry(ToQRect(PlacedRect(widget, rect)));
  if (info.style & kStyleDisabled) widget->setEnabled(false);
  // Done last, so the control first appears in its place and state. The call is needed in both
  // cases: a child added to a visible parent stays hidden until shown, and one hidden explicitly
  // stays hidden when its parent is shown.
  widget->setVisible(!(info.style & kStyleHidden));
  return id;
}

bool CWindow::CreateControl(const std::string& className, const std::string& text, uint32_t style, const SRect& rect,
                            WindowId parent, int controlId) {
  // A CWindow stands for one window at a time, so an object that already has an id is refused
  // before anything is made.
  if (id_ != kNoWindow) return false;
  const WindowId id = CreateControlWindow(SControlInfo{className, text, style, controlId}, rect, parent);
  return id != kNoWindow && Attach(WidgetOf(id));
}

bool CWindow::CreatePopup(const SRect& screenRect, uint32_t popupStyle, WindowId owner) {
  if (id_ != kNoWindow) return false;
  QWidget* ownerWidget = nullptr;
  // The popup hangs on the owner's top-level widget, not on the control that was named, and is
  // destroyed with it. With no window for the owner id it has no parent and stands alone.
  if (CWindow* ownerWindow = CWindow::FromId(owner); ownerWindow != nullptr) {
    ownerWidget = ownerWindow->TopWidget();
  } else if (QWidget* widget = WidgetOf(owner); widget != nullptr) {
    ownerWidget = widget->window();
  }
  // The window type is chosen first and the hints are added to it.
  Qt::WindowFlags flags = (popupStyle & kPopupToolWindow) ? Qt::Tool : Qt::Window;
  if (popupStyle & kPopupFrameless) flags |= Qt::FramelessWindowHint;
  if (popupStyle & kPopupTopMost) flags |= Qt::WindowStaysOnTopHint;
  if (popupStyle & kPopupNoActivate) flags |= Qt::WindowDoesNotAcceptFocus;
  auto* widget = new QWidget(ownerWidget, flags);
  // Two settings work together: WindowDoesNotAcceptFocus keeps the popup from taking the focus,
  // and this attribute keeps showing it from activating it.
  if (popupStyle & kPopupNoActivate) widget->setAttribute(Qt::WA_ShowWithoutActivating);
  if (popupStyle & kPopupTranslucent) widget->setAttribute(Qt::WA_TranslucentBackground);
  // Qt's geometry leaves out the window frame, so for a popup with a frame the rectangle is that
  // of the client area. The popup is not shown here.
  widget->setGeometry(ToQRect(screenRect));
  RegisterWindow(widget, "Popup");
  return Attach(widget);
}

namespace _Private {

std::string WidgetText(const QWidget* widget) {
  if (widget == nullptr) return std::string();
  // CStaticWidget declares no Q_OBJECT, so qobject_cast cannot tell it apart and dynamic_cast is
  // used. Kinds not listed here, such as lists, tabs, popups and custom windows, keep their text
  // as the window title.
  if (auto* label = dynamic_cast<const CStaticWidget*>(widget)) return label->Text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title().toStdString();
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text().toStdString();
  if (auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return ToMultiLine(text->toPlainText());
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText().toStdString();
  return widget->windowTitle().toStdString();
}

// Tests the same kinds in the same order as WidgetText, so a text set here is read back from the
// same place. A new kind of widget has to be added to both.
void SetWidgetText(QWidget* widget, const std::string& text) {
  if (widget == nullptr) return;
  const QString q = QString::fromStdString(text);
  if (auto* label = dynamic_cast<CStaticWidget*>(widget)) {
    label->SetText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(q);
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(q);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(q);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    edit->setPlainText(FromMultiLine(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // A combo box without an edit field ignores the text, since it shows its selected entry.
    if (combo->isEditable()) combo->setEditText(q);
  } else {
    widget->setWindowTitle(q);
  }
}

}  // namespace _Private

}  // namespace Zorv::Ui
