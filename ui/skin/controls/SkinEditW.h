// CSkinEditW: the SMS view's message text (the skin's "EditBoxW" and
// "TextBoxW"). Unlike the other skinned controls it makes its own window, a
// multi-line edit on the skinned dialog, and keeps a message within a
// limit that counts the characters a GSM-coded SMS sends twice.
//
//   CSkinEditW text(dialog.GetId());          // the dialog gives it its id
//   text.SetLimitText(160);
//   ... on every change of the text (the parent's edit-change command):
//   text.EnforceLimit();
//   text.SaveState();                         // the text now accepted
//
// The nine printable characters of the GSM 03.38 extension table ("^", "{",
// "}", "\", "[", "~", "]", "|" and the euro sign) take two septets each.
// Characters are counted as the edit counts them, in UTF-16 units. Like any
// edit it takes no more than its limit: a paste is cut and typing beyond it
// is refused. EnforceLimit then puts back the last accepted text when one
// typed character made the message too long with its extension characters,
// and cuts a longer change (a paste) to what fits, the caret at the limit.
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"
#include "ui/skin/controls/SkinInput.h"

namespace Zorv::Ui {

class CSkinEditW : public CWindow, public ISkinControl {
 public:
  // What an edit takes until its owner sets a limit.
  static constexpr int kDefaultLimit = 30000;

  // Makes the window on the dialog; HasWindow() tells whether it worked.
  explicit CSkinEditW(WindowId dialog);
  // Leaves the window to its dialog.
  ~CSkinEditW() override;

  CWindow& SkinWindow() override { return *this; }
  bool SetSkinFont(const std::string& face, int height) { return input_.SetSkinFont(face, height); }
  void SetSkinFont(const std::vector<uint8_t>&, const std::string& face, int height) override {
    SetSkinFont(face, height);
  }
  void SetBkColor(ColorRef color) override { input_.SetBkColor(color); }
  void SetTextColor(ColorRef color) override { input_.SetTextColor(color); }
  void SetEditable(bool editable) { input_.SetEditable(editable); }
  bool IsEditable() const { return input_.IsEditable(); }

  std::u16string GetTextW() const;
  void SetTextW(const std::u16string& text);
  bool IsEmpty() const;
  int GetTextLength() const;
  // At least 1.
  void SetLimitText(int limit);
  int GetLimitText() const { return limit_; }
  void SaveState();
  bool IsChanged() const;
  // How many of the text's extension characters still fit doubled within
  // the limit.
  int CountExtensionChars(const std::u16string& text) const;
  void EnforceLimit();
  // The caret, or the selection's ends (UTF-16 units).
  void GetSel(int& start, int& end) const;
  void SetSel(int start, int end);

  static bool IsExtensionChar(char16_t c);

 protected:
  bool OnReflectedCommand(int code) override;

 private:
  void PutBackSavedState();
  void SetTextQuietly(const std::u16string& text);

  CSkinInputStyle input_{*this};
  int limit_ = kDefaultLimit;
  std::u16string savedText_;
  int savedStart_ = 0;
  int savedEnd_ = 0;
  bool changing_ = false;
};

}  // namespace Zorv::Ui
