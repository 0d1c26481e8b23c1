#pragma once

// The decoded picture of the file the user is working on, kept while the file stays as it was.
// The settings page draws its preview at every repaint and option click; decoding a large photo
// each time would make the page feel broken, while a file changed on disk must be read again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "picture/pictures.h"

class PictureCache {
 public:
  // LoadPicture(path, hint), or the picture (or the failure) it gave last time while the file's
  // path, size and modification time are unchanged. A different or changed file forgets every
  // earlier picture first, so no more than one file's decodes are held. Throws PictureError
  // as LoadPicture does.
  Picture Load(const std::string& path, const PictureLoadHint& hint);

  // Forgets every picture held.
  void Clear() { entries_.clear(); }

  // How many times a file was actually read since the cache was made.
  int Decodes() const { return decodes_; }

 private:
  struct FileStamp {
    std::string path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileStamp&) const = default;
  };
  struct Entry {
    PictureLoadHint hint;
    Picture picture;
    std::optional<std::string> failure;  // the loader's message when it failed
  };

  static std::optional<FileStamp> Stamp(const std::string& path);

  std::optional<FileStamp> file_;
  std::vector<Entry> entries_;  // one per hint asked for, all of the file in `file_`
  int decodes_ = 0;
};
