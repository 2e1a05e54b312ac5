// CCountryCtrl: what every country control shares. It fills a combo box or a
// list with one item per country (flag, English name, calling code) and
// draws such an item: the flag at the left or right end, the name, and, when
// asked, "+49" in light grey at the right.
//
//   CCountryCtrl countries;
//   countries.Fill(combo, nullptr, kFlagWidth, kFlagHeight, true, false, &empty);
//   // 247 items; the item's data (Qt::UserRole) is its country key
//
// Each item carries its record in item roles (kCountryRecordRole ...): its
// flag, cut from the sprite once when the list is filled and laid on opaque
// black (an empty cell draws as a black box, as the old bitmaps did), its
// key and its calling code. An item whose country has no two-letter code has
// no record: it is drawn as an empty row and reads as key 0. The list owns
// its items; the control only remembers that it filled once.
//
// CCountryPrefixCtrl is its twin for the skinned prefix combo: it lists every
// named key, also those without a calling code (251), and cuts from a sprite
// its caller gives.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QStyledItemDelegate>
#include <string>

class QComboBox;
class QListWidget;
class QPainter;

enum class ECountryRows;

namespace Zorv::Ui {

class CGdiImage;

// Item roles of a country item; Qt::UserRole is the key, which is what the
// platform's combo box reads as an entry's data.
inline constexpr int kCountryKeyRole = Qt::UserRole;
inline constexpr int kCountryRecordRole = Qt::UserRole + 1;  // bool
inline constexpr int kCountryCodeRole = Qt::UserRole + 2;    // calling code, QString
inline constexpr int kCountryFlagRole = Qt::UserRole + 3;    // QImage, flag width × height

// How the items of one control look.
struct SCountryItemLook {
  bool flagOnRight = false;
  int flagWidth = 0;
  int flagHeight = 0;
  bool showCallingCode = false;
};

// Draws one country item into `rect`: background or highlight, flag, code,
// name. `index` without a record draws the empty row.
void DrawCountryItem(QPainter& painter, const QRect& rect, const QModelIndex& index, bool selected,
                     const SCountryItemLook& look);

// The delegate that a filled view draws its items with.
class CCountryItemDelegate final : public QStyledItemDelegate {
 public:
  CCountryItemDelegate(const SCountryItemLook& look, QObject* parent)
      : QStyledItemDelegate(parent), look_(look) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  SCountryItemLook look_;
};

class CCountryCtrl {
 public:
  // Fills `combo` or `list` (one of them; the other null) with every country
  // that has a calling code, after an optional first item (key 0, no flag).
  // True once filled: a second call adds nothing. False, nothing added,
  // when the flag sprite (picture 1002) does not load.
  bool Fill(QComboBox* combo, QListWidget* list, int flagWidth, int flagHeight, bool flagOnRight,
            bool showCallingCode, const std::string* firstItem);
  bool IsFilled() const { return filled_; }
  const SCountryItemLook& GetLook() const { return look_; }

 protected:
  // The list's window is gone with its items: the object may fill another.
  void ForgetFill() { filled_ = false; }
  bool FillFrom(const CGdiImage& sprite, ECountryRows which, QComboBox* combo, QListWidget* list, int flagWidth,
                int flagHeight, bool flagOnRight, bool showCallingCode, const std::string* firstItem);

 private:
  bool filled_ = false;
  SCountryItemLook look_;
};

class CCountryPrefixCtrl : public CCountryCtrl {
 public:
  // As CCountryCtrl::Fill with every named key, cut from `sprite` (the
  // caller's).
  bool Fill(QComboBox* combo, QListWidget* list, const CGdiImage& sprite, int flagWidth, int flagHeight,
            bool flagOnRight, bool showCallingCode, const std::string* firstItem);
};

}  // namespace Zorv::Ui
