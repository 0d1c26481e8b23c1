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

const PictureCache::Entry* PictureCache::Find(const PictureLoadHint& hint) const {
  for (const Entry& entry : entries_) {
    if (entry.hint.drawWidth == hint.drawWidth && entry.hint.drawHeight == hint.drawHeight)
      return &entry;
  }
  return nullptr;
}

std::optional<Picture> PictureCache::Held(const std::string& path,
                                          const PictureLoadHint& hint) const {
  const std::optional<FileStamp> stamp = Stamp(path);
  const std::lock_guard lock(mutex_);
  if (!stamp || stamp != file_) return std::nullopt;
  const Entry* entry = Find(hint);
  if (!entry || entry->failure) return std::nullopt;
  return entry->picture;
}

void PictureCache::Clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
  file_.reset();
}

int PictureCache::Decodes() const {
  const std::lock_guard lock(mutex_);
  return decodes_;
}

Picture PictureCache::Load(const std::string& path, const PictureLoadHint& hint) {
  const std::optional<FileStamp> stamp = Stamp(path);
  {
    const std::lock_guard lock(mutex_);
    if (!stamp || stamp != file_) {
      // Let go of the old file's pictures before decoding the new one, so two large photos are
      // never held at once.
      entries_.clear();
      file_.reset();
    }
    ++decodes_;
    if (stamp) {
      file_ = stamp;
      if (const Entry* entry = Find(hint)) {
        --decodes_;
        if (entry->failure) throw *entry->failure;
        return entry->picture;
      }
    }
  }
  // Missing, a folder, or unreadable: nothing worth keeping; the loader says why.
  if (!stamp) return LoadPicture(path, hint);
  Entry entry{hint, {}, std::nullopt};
  try {
    entry.picture = LoadPicture(path, hint);
  } catch (const PictureError& e) {
    entry.failure = e;
  }
  {
    // Kept only while it is still the file worked on: another thread may have moved on.
    const std::lock_guard lock(mutex_);
    if (file_ == stamp && !Find(hint)) entries_.push_back(entry);
  }
  if (entry.failure) throw *entry.failure;
  return entry.picture;
}
