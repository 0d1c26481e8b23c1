#pragma once

// The decoded picture of the file the user is working on, kept while the file stays as it was.
// The settings page draws its preview at every repaint and option click; decoding a large photo
// each time would make the page feel broken, while a file changed on disk must be read again.
// The page decodes large pictures on another thread, so the cache may be used from several
// threads at once; a decode runs outside its lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "picture/pictures.h"
#include "platform/picture.h"

class PictureCache {
 public:
  // LoadPicture(path, hint), or the picture (or the failure) it gave last time while the file's
  // path, size and modification time are unchanged. A different or changed file forgets every
  // earlier picture first, so no more than one file's decodes are held. Throws PictureError
  // as LoadPicture does.
  Picture Load(const std::string& path, const PictureLoadHint& hint);

  // What Load would give without decoding: the picture held for the file as it is now, or
  // nothing when it would have to be read (a failure held counts as nothing too).
  std::optional<Picture> Held(const std::string& path, const PictureLoadHint& hint) const;

  // Forgets every picture held.
  void Clear();

  // How many times a file was actually read since the cache was made.
  int Decodes() const;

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
    std::optional<PictureError> failure;  // the loader's error when it failed
  };

  static std::optional<FileStamp> Stamp(const std::string& path);
  const Entry* Find(const PictureLoadHint& hint) const;

  mutable std::mutex mutex_;
  std::optional<FileStamp> file_;
  std::vector<Entry> entries_;  // one per hint asked for, all of the file in `file_`
  int decodes_ = 0;
};
