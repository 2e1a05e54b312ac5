/*
 * Fills the class table of SkinControl.h at start-up, so that dialogs can make skinned controls by
 * name. The embedded pictures and the date picker's window class go first, then one factory per
 * class. The pictures are guarded by a once flag; a class name registered again is refused by the
 * table, which keeps its first factory.
 */
#include "ui/skin/controls/SkinControls.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QResource>
#include <memory>
#include <mutex>

#include "framework/trace/Trace.h"
#include "ui/skin/base/ResourceTable.h"
#include "ui/skin/controls/SkinButton2.h"
#include "ui/skin/controls/SkinCheck.h"
#include "ui/skin/controls/SkinCombo.h"
#include "ui/skin/controls/SkinComboV2.h"
#include "ui/skin/controls/SkinCountryPrefixCombo.h"
#include "ui/skin/controls/SkinDateTimePicker.h"
#include "ui/skin/controls/SkinEdit.h"
#include "ui/skin/controls/SkinEditW.h"
#include "ui/skin/controls/SkinHyperlink.h"
#include "ui/skin/controls/SkinListCtrl.h"
#include "ui/skin/controls/SkinProgressCtrl.h"
#include "ui/skin/controls/SkinSliderCtrl.h"
#include "ui/skin/controls/SkinStatic.h"

namespace Zorv::Ui {

namespace {

// T must be constructible without arguments. The dialog's id is dropped, since such a control
// starts without a window and takes one over later.
template <class T>
void Register(const char* name) {
  RegisterSkinControlClass(name, [](WindowId) -> std::unique_ptr<ISkinControl> { return std::make_unique<T>(); });
}

}  // namespace

void RegisterControlPictures() {
  static std::once_flag once;
  std::call_once(once, [] {
    QDirIterator files(QStringLiteral(":/zorv/pictures"));
    while (files.hasNext()) {
      const QString path = files.next();
      bool number = false;
      // The whole base name has to be a decimal number: "1002.png" gives id 1002, while
      // "flags.png" leaves `number` false and is skipped below.
      const int id = QFileInfo(path).completeBaseName().toInt(&number);
      // The bytes stay mapped while the program runs, as a registered
      // resource's must; only uncompressed files can be handed out so.
      const QResource file(path);
      if (!number || !file.isValid() || file.compressionAlgorithm() != QResource::NoCompression) {
        ZORV_TRACE("RegisterControlPictures - %s is no picture to register", path.toStdString().c_str());
        continue;
      }
      RegisterResource(id, "PNG", file.data(), static_cast<size_t>(file.size()));
    }
  });
}

void RegisterSkinControls() {
  RegisterControlPictures();
  RegisterDateTimePickerClass();
  Register<CSkinButton2>(kSkinButtonClass);
  Register<CSkinEdit>(kSkinEditClass);
  Register<CSkinCombo>(kSkinComboClass);
  Register<CSkinComboV2>(kSkinComboV2Class);
  Register<CSkinCountryPrefixCombo>(kSkinCountryPrefixComboClass);
  Register<CSkinListCtrl>(kSkinListClass);
  Register<CSkinProgressCtrl>(kSkinProgressClass);
  Register<CSkinSliderCtrl>(kSkinSliderClass);
  Register<CSkinStatic>(kSkinStaticClass);
  Register<CSkinStaticV2>(kSkinStaticV2Class);
  Register<CSkinDateTimePicker>(kSkinDateTimeClass);
  Register<CSkinRadio>(kSkinRadioClass);
  Register<CSkinCheck>(kSkinCheckClass);
  RegisterSkinHyperlinkClass();
  // CSkinEditW cannot go through Register<T>, because its constructor needs the dialog's id.
  RegisterSkinControlClass(kSkinEditWClass, [](WindowId dialog) -> std::unique_ptr<ISkinControl> {
    return std::make_unique<CSkinEditW>(dialog);
  });
}

}  // namespace Zorv::Ui
