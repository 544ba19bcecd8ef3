// Draws the programs' icon and writes it as an .ico file, the same bytes on
// every run:
//   make_icon ICO           the icon, in the sizes Windows asks for
//   make_icon --rgba SIZE   the pixels of one size, as RGBA rows, top first
// The icon: a page with a folded corner in front of another page, and an
// arrow down into it, a copy being saved. Each pixel is the mean of 8 x 8
// samples of the shapes, so the edges are smooth at every size. The small
// sizes are 32-bit bitmaps, which every Windows reads; from 40 px on they are
// PNG, which Windows reads since Vista and which keeps the programs small.
// Built for the machine the build runs on; it needs zlib alone.

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Color {
  double r, g, b;
};

constexpr Color Outline{40, 52, 72};
constexpr Color BackPage{214, 222, 232};
constexpr Color FrontPage{255, 255, 255};
constexpr Color Fold{188, 200, 216};
constexpr Color Arrow{36, 110, 214};

// A page from (left, top) to (right, bottom) whose top right corner is folded
// over by `corner`; the colour at (x, y) with an outline `line` wide, if the
// point is on the page.
bool OnPage(double x, double y, double left, double top, double right, double bottom, double corner,
            double line, Color fill, Color& color) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const double u = x - (right - corner), v = y - top;  // in the corner's square
  if (u > v) return false;                             // cut off by the fold
  const bool inside = x > left + line && x < right - line && y > top + line && y < bottom - line &&
                      u < v - line * std::sqrt(2.0);
  const bool fold = u >= 0 && v <= corner;
  // The page's edge, and the fold's lower and left edges, are drawn lines.
  if (!inside || (fold && (v > corner - line || u < line))) {
    color = Outline;
  } else {
    color = fold ? Fold : fill;
  }
  return true;
}

bool OnArrow(double x, double y, Color& color) {
  const bool shaft = x > 0.53 && x < 0.67 && y > 0.38 && y < 0.64;
  // The head: from y 0.60 down to the tip at (0.60, 0.86), 0.36 wide at its base.
  const double half = (0.86 - y) / 0.26 * 0.18;
  const bool head = y >= 0.60 && y <= 0.86 && std::fabs(x - 0.60) <= half;
  if (!shaft && !head) return false;
  color = Arrow;
  return true;
}

// The sample at (x, y), the icon being the square from 0 to 1; the last shape
// drawn is on top. Alpha 0 where no shape is. The pages' edges lie on the
// pixels' edges of the size drawn, so that small sizes stay sharp.
bool Sample(double x, double y, int size, double line, Color& color) {
  const auto snap = [size](double at) { return std::round(at * size) / size; };
  bool any =
      OnPage(x, y, snap(0.12), snap(0.06), snap(0.62), snap(0.70), 0.0, line, BackPage, color);
  if (OnPage(x, y, snap(0.32), snap(0.22), snap(0.88), snap(0.95), snap(0.16), line, FrontPage,
             color)) {
    any = true;
  }
  if (OnArrow(x, y, color)) any = true;
  return any;
}

// RGBA rows, top first, with straight (not premultiplied) alpha.
Bytes Draw(int size) {
  constexpr int Samples = 8;
  // Lines at least a pixel wide, so that the small sizes keep their outline.
  const double line = std::fmax(1.0, std::round(0.03 * size)) / size;
  Bytes pixels;
  pixels.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < Samples; ++sy) {
        for (int sx = 0; sx < Samples; ++sx) {
          const double x = (px + (sx + 0.5) / Samples) / size;
          const double y = (py + (sy + 0.5) / Samples) / size;
          Color color{};
          if (!Sample(x, y, size, line, color)) continue;
          r += color.r, g += color.g, b += color.b, a += 1;
        }
      }
      if (a == 0) {
        pixels.insert(pixels.end(), {0, 0, 0, 0});
        continue;
      }
      const auto channel = [&](double sum) {
        return static_cast<unsigned char>(std::lround(sum / a));
      };
      pixels.insert(pixels.end(),
                    {channel(r), channel(g), channel(b),
                     static_cast<unsigned char>(std::lround(a * 255.0 / (Samples * Samples)))});
    }
  }
  return pixels;
}

void Put16(Bytes& out, unsigned value) {
  out.push_back(value & 0xFF);
  out.push_back(value >> 8 & 0xFF);
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put32Big(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(value >> shift & 0xFF);
}

// A BITMAPINFOHEADER, the colours bottom row first as BGRA, and the AND mask
// (1 where the pixel is transparent), as an icon holds them.
Bytes Bitmap(int size, const Bytes& rgba) {
  Bytes out;
  Put32(out, 40);
  Put32(out, size);
  Put32(out, size * 2);  // the colours and the mask
  Put16(out, 1);
  Put16(out, 32);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  const int stride = (size + 31) / 32 * 4;
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> x % 8;
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32Big(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32Big(out, crc32(0, &out[start], static_cast<uInt>(out.size() - start)));
}

// The filter a PNG encoder would pick for a row: the one whose bytes, read as
// signed, sum to the least.
Bytes FilteredRows(int size, const Bytes& rgba) {
  const std::size_t stride = static_cast<std::size_t>(size) * 4;
  const Bytes zero(stride, 0);
  Bytes out;
  for (int y = 0; y < size; ++y) {
    const unsigned char* row = &rgba[y * stride];
    const unsigned char* up = y > 0 ? &rgba[(y - 1) * stride] : zero.data();
    Bytes best;
    long bestCost = -1;
    for (unsigned char type = 0; type < 5; ++type) {
      Bytes filtered{type};
      long cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        const int a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
        int predicted = 0;
        if (type == 1) predicted = a;
        if (type == 2) predicted = b;
        if (type == 3) predicted = (a + b) / 2;
        if (type == 4) {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        const auto value = static_cast<unsigned char>(row[i] - predicted);
        filtered.push_back(value);
        cost += value < 128 ? value : 256 - value;
      }
      if (bestCost < 0 || cost < bestCost) best = filtered, bestCost = cost;
    }
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

Bytes Png(int size, const Bytes& rgba) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32Big(header, size);
  Put32Big(header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  Chunk(out, "IHDR", header);
  const Bytes raw = FilteredRows(size, rgba);
  uLongf length = compressBound(raw.size());
  Bytes packed(length);
  if (compress2(packed.data(), &length, raw.data(), raw.size(), Z_BEST_COMPRESSION) != Z_OK) {
    (void)std::fputs("make_icon: zlib failed\n", stderr);
    std::exit(1);
  }
  packed.resize(length);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

constexpr int Sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
constexpr int FirstPng = 40;

bool WriteAll(std::FILE* file, const Bytes& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--rgba") == 0) {
    const int size = std::atoi(argv[2]);
    if (size < 1 || size > 256) return 2;
    return WriteAll(stdout, Draw(size)) && std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 2) {
    (void)std::fputs("usage: make_icon ICO | make_icon --rgba SIZE\n", stderr);
    return 2;
  }
  // ICONDIR, an ICONDIRENTRY a size, then the images in that order.
  constexpr int Count = sizeof Sizes / sizeof Sizes[0];
  std::vector<Bytes> images;
  for (const int size : Sizes) {
    const Bytes rgba = Draw(size);
    images.push_back(size >= FirstPng ? Png(size, rgba) : Bitmap(size, rgba));
  }
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, Count);
  std::uint32_t offset = 6 + 16 * Count;
  for (int i = 0; i < Count; ++i) {
    out.push_back(Sizes[i] & 0xFF);  // 256 is written as 0
    out.push_back(Sizes[i] & 0xFF);
    out.insert(out.end(), {0, 0});
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = WriteAll(file, out);
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
