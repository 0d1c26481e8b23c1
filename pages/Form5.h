#pragma once

#include <QLineEdit>
#include <QRadioButton>

#include "app/BuildandEnd.h"
#include "pages/controls.h"
#include "ui/picturebox.h"

class cPalette;

// The save page: ICO or BMP, the target file, the mask editor, and Save, which writes the file
// through the conversion the command line uses and moves the queue on. A save that fails says
// why and leaves the page where it is.
class Form5 : public PageWindow {
  Q_OBJECT

 public:
  static constexpr auto kName = BuildandEnd::WindowName::Form5;

  Form5();

  // `path` with the extension `extension`: whatever follows the last dot of its file name is
  // replaced, and a file name without a dot gets "." and the extension appended. An empty path,
  // or one that names no file (ending in "/"), is returned as it is.
  static QString WithExtension(const QString& path, const QString& extension);
  // The path proposed for `source`: its file name with the ICO extension, in the folder of
  // `lastUsed` when there is one, else beside the source, or in `clipboardFolder` for the
  // clipboard picture, whose own folder goes when the program ends.
  static QString ProposedPath(const QString& source, bool clipboard, const QString& lastUsed,
                              const QString& clipboardFolder);
  // Where a clipboard picture's icon is proposed: the user's pictures folder, or the home folder.
  static QString PicturesFolder();

  QLabel* Image1;
  QLabel* Label1;
  QRadioButton* Option1;  // &ICO
  QRadioButton* Option2;  // &BMP
  QLabel* Label3;
  QLineEdit* Text1;       // the output path; the user cannot type into it
  QPushButton* Command1;  // 浏览(B&)
  QPushButton* Command2;  // 遮罩(&M)
  QLabel* Label4;         // the red notice about BMP output
  PictureBox* myoP;       // the working copy of the output picture, out of sight
  LineControl* Line1;
  QPushButton* Command6;  // 关于
  QPushButton* Command3;  // 后退(&B)
  QPushButton* Command4;  // 保存(&S)
  QPushButton* Command5;  // 放弃(&C)

  // The palette whose leading entries become an icon's colour table (the first method).
  const cPalette* OutputPalette = nullptr;

  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();

 protected:
  void Load() override;
  void Unload() override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Takes up the current output picture (new from the settings page or the mask editor).
  void TakeOutputPicture();
  // Proposes the current file's own path, with ICO selected, once each time a file comes here.
  void ProposeForCurrentFile();
  bool ConfirmReplace(const QString& path);
  // Writes the file; on failure tells the user why and returns false.
  bool SaveFile(const QString& path);

  QString proposedFor_;    // the source the path in Text1 was proposed for
  QString confirmedPath_;  // a path whose replacing the save dialog already confirmed
};
