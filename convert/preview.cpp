/*
 * Makes the settings page's preview through the picture cache and judges beforehand whether making
 * it will be slow. MakePreview turns a load error into a message and a reason. PreviewIsSlow asks
 * the cache first, then the size the file's header declares, and last the file's length.
 */
#include "convert/preview.h"

#include <array>
#include <fstream>
#include <span>

#include "picture/bitmap_checks.h"

bool SameDecode(const Picture& a, const Picture& b) {
  return a.Type() == b.Type() && a.Bitmap() == b.Bitmap() && a.Metafile() == b.Metafile() &&
         a.IconImage() == b.IconImage();
}

PreviewRender MakePreview(PictureCache& cache, const std::string& path,
                          const RenderRequest& request) {
  PreviewRender preview;
  try {
    preview.picture = cache.Load(path, LoadHintFor(request));
  } catch (const PictureError& e) {
    preview.failure = e.what();
    preview.reason = e.Reason();
  } catch (const std::exception& e) {
    preview.failure = e.what();
  }
  // Reached after a failed load too, with preview.picture left as constructed, so a caller gets a
  // failure and a rendered surface together.
  preview.rendered = RenderPicture(preview.picture, request);
  return preview;
}

bool PreviewIsSlow(const PictureCache& cache, const std::string& path,
                   const RenderRequest& request) {
  const PictureLoadHint hint = LoadHintFor(request);
  if (const std::optional<Picture> held = cache.Held(path, hint)) {
    // A crop copies an icon-sized piece; a scale averages every pixel.
    const Surface* bitmap = held->Bitmap();
    return request.mode == RenderMode::Scale && bitmap &&
           std::int64_t{bitmap->Width()} * bitmap->Height() > kQuickPreviewPixels;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;  // the loader tells at once why it cannot read it
  std::array<char, 64 * 1024> header{};
  file.read(header.data(), header.size());
  const auto length = static_cast<std::size_t>(file.gcount());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(header.data()),
                                            length);
  if (const std::optional<PixelSize> declared = DeclaredPixelSize(bytes)) {
    // Worked number: an 8000 x 6000 JPEG declares 48,000,000 pixels; with a draw width in the hint
    // it counts as 3,000,000, under kQuickPreviewPixels, so it is not slow.
    std::int64_t pixels = declared->width * declared->height;
    const bool jpeg = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    // A JPEG drawn small is decoded at an eighth of each side, or a quarter at least.
    if (jpeg && hint.drawWidth > 0) pixels /= 16;
    return pixels > kQuickPreviewPixels;
  }
  // A file shorter than the 64 KiB read has its end-of-file and fail bits set, and seekg would do
  // nothing until they are cleared.
  file.clear();
  file.seekg(0, std::ios::end);
  return file.tellg() > std::streamoff{4 * 1024 * 1024};
}
