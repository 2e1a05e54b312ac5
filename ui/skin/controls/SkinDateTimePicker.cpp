/*
 * Makes the Qt widget behind the date picker's window class and carries values between it and
 * SDateTimeValue. Registration hands over a maker function, which chooses the display format from
 * the style bits and wires the change signal to the parent's command. The two accessors look the
 * widget up on each call and return false when it is no QDateTimeEdit.
 */
#include "ui/skin/controls/SkinDateTimePicker.h"

#include <QDateTimeEdit>

#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {

QWidget* MakeDateTimePicker(const SControlInfo& info, QWidget* parent) {
  auto* picker = new QDateTimeEdit(parent);
  if (info.style & kDateTimeTimeFormat) {
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
  } else {
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
  }
  // Set before the signal is connected, so the starting value sends the parent no command.
  picker->setDateTime(QDateTime::currentDateTime());
  QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, [picker] {
    const WindowId id = IdOf(picker);
    if (id != kNoWindow) SendCommand(GetParentOf(id), GetControlIdOf(id), kNotifyDateTimeChange, id);
  });
  return picker;
}

QDateTimeEdit* PickerOf(QWidget* widget) { return qobject_cast<QDateTimeEdit*>(widget); }

}  // namespace

bool RegisterDateTimePickerClass() {
  // The test comes first because each CSkinDateTimePicker constructor calls this again.
  return IsWindowClassRegistered(kDateTimePickerClass) || RegisterWindowClass(kDateTimePickerClass, MakeDateTimePicker);
}

bool CSkinDateTimePicker::SetDateTime(const SDateTimeValue& value) {
  QDateTimeEdit* picker = PickerOf(Widget());
  const QDateTime time(QDate(value.year, value.month, value.day), QTime(value.hour, value.minute, value.second));
  // A date such as 2026-02-30 makes the QDateTime invalid, and the picker then keeps the value it
  // had.
  if (picker == nullptr || !time.isValid()) return false;
  picker->setDateTime(time);
  return true;
}

bool CSkinDateTimePicker::GetDateTime(SDateTimeValue& value) const {
  const QDateTimeEdit* picker = PickerOf(Widget());
  if (picker == nullptr) return false;
  const QDateTime time = picker->dateTime();
  value = SDateTimeValue{time.date().year(), time.date().month(), time.date().day(),
                         time.time().hour(), time.time().minute(), time.time().second()};
  return true;
}

}  // namespace Zorv::Ui
