#pragma once

// The settings page's preview of a picture file: the picture and the icon image exactly as it will
// be handed on. A large picture's preview is made off the window's thread, so nothing here
// touches a widget.

#include <cstdint>
#include <optional>
#include <string>

#include "convert/convert.h"
#include "convert/picture_cache.h"
#include "platform/picture.h"
#include "platform/surface.h"

struct PreviewRender {
  Picture picture;                     // the source as loaded; nothing when it could not be
  Surface rendered;                    // the request's size: the icon image
  std::optional<std::string> failure;  // the loader's message
  PictureFailure reason;               // and its kind, for a window to word
};

// Loads `path` through the cache with the hint for `request` and renders it.
PreviewRender MakePreview(PictureCache& cache, const std::string& path,
                          const RenderRequest& request);

// Whether two pictures are the same decode (or both nothing).
bool SameDecode(const Picture& a, const Picture& b);

// A preview that decodes or draws more pixels than this may keep a window waiting noticeably.
inline constexpr std::int64_t kQuickPreviewPixels = 4'000'000;

// Whether making the preview of `path` for `request` is that much work: by the decode the cache
// holds, or else by the size the file says its picture has (a large JPEG in scale mode is
// decoded reduced), or for a metafile by its length.
bool PreviewIsSlow(const PictureCache& cache, const std::string& path,
                   const RenderRequest& request);
