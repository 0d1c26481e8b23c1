#pragma once

// The reasons the libraries give for a failed load or save, said in the window's language.
// The libraries' own sentences are English (the command line prints them); a window words the
// kind of failure they carry instead.

#include <QCoreApplication>
#include <QString>
#include <exception>

#include "picture/pictures.h"

class FailureText {
  Q_DECLARE_TR_FUNCTIONS(FailureText)

 public:
  // The system's reason for a failed call, a phrase: the common ones in the window's language,
  // any other as the system words it.
  static QString OfSystemError(int systemError);
  // Why a picture could not be loaded or saved, a sentence.
  static QString OfPicture(const PictureFailure& reason);
  // Why writing a picture or an icon failed, a sentence: the picture library's kind, or the icon
  // library's or the conversion's error, worded by the system's reason where a call failed.
  static QString OfSave(const std::exception& e);
  // A failure that says nothing of itself.
  static QString Unknown();
};
