// GIF decoding with giflib: the first frame on the logical screen, transparency and interlace.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "desktop/image_decode.h"

namespace qv::image_detail {
namespace {

struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// giflib treats a short count as a read failure.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t count = std::min(static_cast<size_t>(length), source->size - source->at);
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Reads an extension to its end; a graphics control block sets `transparent` (to
// NO_TRANSPARENT_COLOR when it names none), as the last one before a frame applies to it.
bool ReadExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block) {
    GraphicsControlBlock control;
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// The frame's rows in the order they are stored: four passes when interlaced.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

// Draws the current frame onto the screen canvas; the screen outside it stays transparent.
bool ReadFrame(GifFileType* gif, int transparent, DecodedImage& image) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
  const GifImageDesc& frame = gif->Image;
  if (!WithinLimits(frame.Width, frame.Height) || frame.Left < 0 || frame.Top < 0) return false;
  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colours || !colours->Colors || colours->ColorCount <= 0) return false;
  StartImage(image, gif->SWidth, gif->SHeight);
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  for (int y : RowOrder(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
    const int64_t screenY = static_cast<int64_t>(frame.Top) + y;
    for (int x = 0; x < frame.Width; ++x) {
      const int index = line[static_cast<size_t>(x)];
      if (index == transparent) continue;
      if (index >= colours->ColorCount) return false;
      const int64_t screenX = static_cast<int64_t>(frame.Left) + x;
      if (screenY >= image.height || screenX >= image.width) continue;
      uint8_t* out = &image.rgba[(static_cast<size_t>(screenY) * static_cast<size_t>(image.width) +
                                  static_cast<size_t>(screenX)) * 4];
      const GifColorType& colour = colours->Colors[index];
      out[0] = colour.Red, out[1] = colour.Green, out[2] = colour.Blue, out[3] = 0xFF;
    }
  }
  image.hasAlpha = false;
  for (size_t at = 3; at < image.rgba.size() && !image.hasAlpha; at += 4) image.hasAlpha = image.rgba[at] != 0xFF;
  return true;
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, DecodedImage& image) {
  GifSource source{data, size, 0};
  int error = 0;
  GifFile gif(DGifOpen(&source, ReadFromMemory, &error));
  if (!gif || !WithinLimits(gif->SWidth, gif->SHeight)) return false;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return false;
    switch (type) {
      case EXTENSION_RECORD_TYPE:
        if (!ReadExtension(gif.get(), transparent)) return false;
        break;
      case IMAGE_DESC_RECORD_TYPE:
        return ReadFrame(gif.get(), transparent, image);
      default:
        return false;  // the end, or a record giflib does not know, before any frame
    }
  }
}

}  // namespace qv::image_detail
