#include "convert/picture_cache.h"

#include <system_error>

std::optional<PictureCache::FileStamp> PictureCache::Stamp(const std::string& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.path = path;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  stamp.modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return stamp;
}

Picture PictureCache::Load(const std::string& path, const PictureLoadHint& hint) {
  const std::optional<FileStamp> stamp = Stamp(path);
  if (!stamp || stamp != file_) {
    // Let go of the old file's pictures before decoding the new one, so two large photos are
    // never held at once.
    entries_.clear();
    file_.reset();
  }
  if (!stamp) {
    // Missing, a folder, or unreadable: nothing worth keeping; the loader says why.
    ++decodes_;
    return LoadPicture(path, hint);
  }
  file_ = stamp;
  for (const Entry& entry : entries_) {
    if (entry.hint.drawWidth != hint.drawWidth || entry.hint.drawHeight != hint.drawHeight)
      continue;
    if (entry.failure) throw PictureError(*entry.failure);
    return entry.picture;
  }
  Entry entry{hint, {}, std::nullopt};
  ++decodes_;
  try {
    entry.picture = LoadPicture(path, hint);
  } catch (const PictureError& e) {
    entry.failure = e.what();
  }
  entries_.push_back(entry);
  if (entry.failure) throw PictureError(*entry.failure);
  return entry.picture;
}
