// The program's resources: dialogs, menus and string tables, kept as text
// files in app/res/ (*.zres) that the build embeds (Qt's resource system,
// under ":/zorv/res"). CResourceSet::Program() reads them on first use.
//
// The file format, one statement per line, '#' starts a comment:
//
//   dialog 139 "Select skin" 0 0 174 137          # id, caption, x y cx cy
//     style popup caption sysmenu modalframe      # dialog styles (below)
//     font 8 "DejaVu Sans"                        # points, face (optional)
//     menu 749                                    # menu bar (optional)
//     control 1016 Button "Default built-in skin" 15 17 142 10 radio group tabstop
//     control -1 Static "Path:" 7 90 30 8         # -1: no id of its own
//   end
//
//   menu 749
//     popup "&File"
//       item 32835 "&Open..."
//       separator
//       item 32833 "&Save" grayed
//     end
//   end
//
//   strings
//     278 "Original text"
//     410 "<New Language>"
//   end
//
// Rectangles are in dialog units (DialogUnits.h). Texts are UTF-8 in double
// quotes with the escapes \" \\ \n \r \t. A control's class is a word or a
// quoted name; its style words follow its rectangle. Words known for every
// control: hidden disabled tabstop group border vscroll hscroll clientedge.
// By class:
//   Button             default checkbox radio groupbox flat multiline
//   Static             left center right noprefix notify centerimage sunken
//   Edit               multiline readonly password number autohscroll
//                      autovscroll wantreturn center right
//   ComboBox           dropdown dropdownlist sort
//   ListBox            sort notify multiselect
//   SysListView32      report singlesel showselalways sortascending nocolumnheader
//   msctls_trackbar32, msctls_progress32
//                      vertical smooth
//   ScrollBar          vertical asksparent
// (other classes take only the general words). Dialog styles: child popup
// caption sysmenu modalframe thickframe minimizebox maximizebox center
// toolwindow visible. Menu items may be marked checked and grayed.
//
// Reading is bounded (files of at most 1 MiB, texts of 4096 bytes, 1024
// controls per dialog, menus 8 levels deep) and all or nothing per file: a
// file with an error adds nothing and names the file, line and fault
// ("select-skin.zres:12: control 1047: expected the width, found \"x\"").
// An id defined twice is an error. Once loaded, a set is read-only and any
// thread may read it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Geometry.h"

namespace Zorv::Ui {

struct SControlTemplate {
  int id = -1;
  std::string className;
  std::string text;
  SRect units;  // dialog units
  uint32_t style = 0;
};

struct SDialogTemplate {
  int id = 0;
  std::string caption;
  SRect units;  // position and size of the client area, dialog units
  uint32_t style = 0;
  std::string fontFace;  // empty: the dialog font
  int fontPoints = 0;    // 0: the dialog font's
  int menuId = 0;        // 0: no menu bar
  std::vector<SControlTemplate> controls;
  std::string source;  // "file:line", for messages
};

inline constexpr uint32_t kMenuItemChecked = 1;
inline constexpr uint32_t kMenuItemGrayed = 2;

struct SMenuItemTemplate {
  enum class EKind { kCommand, kSeparator, kPopup };
  EKind kind = EKind::kCommand;
  int id = 0;  // command id
  std::string text;
  uint32_t flags = 0;
  std::vector<SMenuItemTemplate> items;  // of a popup
};

struct SMenuTemplate {
  int id = 0;
  std::vector<SMenuItemTemplate> items;
  std::string source;
};

class CResourceSet {
 public:
  CResourceSet() = default;

  // The program's resources, read on first use from what the build
  // embedded; errors are traced and kept (Errors).
  static const CResourceSet& Program();

  // Adds a file's resources; false, with the reason, when the text has an
  // error (nothing of it is added then).
  bool Load(const std::string& name, std::string_view text, std::string* error = nullptr);
  // A file (also ":/..." from Qt's resources).
  bool LoadFile(const std::string& path, std::string* error = nullptr);
  // Every *.zres in the folder, in name order; false when one failed (the
  // others are loaded all the same).
  bool LoadFolder(const std::string& path);

  const SDialogTemplate* FindDialog(int id) const;
  const SMenuTemplate* FindMenu(int id) const;
  const std::string* FindString(int id) const;

  const std::map<int, SDialogTemplate>& Dialogs() const { return dialogs_; }
  const std::map<int, SMenuTemplate>& Menus() const { return menus_; }
  const std::map<int, std::string>& Strings() const { return strings_; }
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  std::map<int, SDialogTemplate> dialogs_;
  std::map<int, SMenuTemplate> menus_;
  std::map<int, std::string> strings_;
  std::vector<std::string> errors_;
};

// Where the build puts the program's resource files.
inline constexpr const char* kProgramResourceFolder = ":/zorv/res";

}  // namespace Zorv::Ui
