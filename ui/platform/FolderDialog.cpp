/*
 * Run keeps a Qt folder chooser on its own stack and lends it to the other methods through dialog_
 * and status_ while the modal loop runs. Callbacks and timers fire inside that loop, and there the
 * setters reach the live widgets. Both pointers are cleared when the loop ends, so outside a run
 * the setters do nothing and the status text reads empty.
 */
#include "ui/platform/FolderDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

#include "ui/platform/Window.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {

bool CFolderDialog::Run(WindowId owner, const std::string& title, const std::string& startFolder,
                        const SCallbacks& callbacks, std::string& chosen) {
  // A callback that calls Run again on the same object gets false, which keeps the outer run's
  // pointers intact.
  if (dialog_ != nullptr) return false;
  QWidget* parent = nullptr;
  if (QWidget* widget = WidgetOf(owner); widget != nullptr) parent = widget->window();
  QFileDialog dialog(parent, QString::fromStdString(title));
  dialog.setFileMode(QFileDialog::Directory);
  // The status line needs the layout of Qt's own dialog, which a native chooser does not offer.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (!startFolder.empty()) dialog.setDirectory(QString::fromStdString(startFolder));
  // Declared after its parent dialog so that it is destroyed first; otherwise the dialog would
  // delete a stack object.
  QLabel status(&dialog);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid != nullptr) {
    grid->addWidget(&status, grid->rowCount(), 0, 1, -1);
  }
  dialog_ = &dialog;
  status_ = &status;
  if (callbacks.onSelChanged) {
    QObject::connect(&dialog, &QFileDialog::currentChanged,
                     [&callbacks](const QString& path) { callbacks.onSelChanged(path.toStdString()); });
  }
  // Queued for the first turn of the loop, when dialog_ is set and SetSelection works.
  if (callbacks.onInit) QTimer::singleShot(0, &dialog, [&callbacks] { callbacks.onInit(); });
  int result = 0;
  {
    _Private::CDispatchScope scope;
    result = dialog.exec();
  }
  dialog_ = nullptr;
  status_ = nullptr;
  if (result != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return false;
  chosen = files.front().toStdString();
  return true;
}

void CFolderDialog::SetSelection(const std::string& path) {
  if (dialog_ == nullptr) return;
  // In a folder chooser the folder shown is the one chosen on OK.
  dialog_->setDirectory(QString::fromStdString(path));
}

void CFolderDialog::SetStatusText(const std::string& text) {
  if (status_ != nullptr) status_->setText(QString::fromStdString(text));
}

std::string CFolderDialog::GetStatusText() const {
  return status_ != nullptr ? status_->text().toStdString() : std::string();
}

}  // namespace Zorv::Ui
