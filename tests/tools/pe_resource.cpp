// Writes one resource of a Windows program to standard output, read straight
// from the file on any system:
//   pe_resource PROGRAM TYPE ID
// TYPE and ID are numbers (24 and 1 for the manifest the loader reads). The
// first language found under that id is written. Exits 0 when the resource
// is there, 1 when it is not, 2 when the file is no program it can read.
// Built for the machine the build runs on, so checks need no Wine.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Bad {
  const char* what;
};

class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  std::uint32_t U16(std::size_t at) const {
    Need(at, 2);
    return bytes_[at] | bytes_[at + 1] << 8;
  }
  std::uint32_t U32(std::size_t at) const {
    Need(at, 4);
    return U16(at) | U16(at + 2) << 16;
  }
  std::string Bytes(std::size_t at, std::size_t count) const {
    Need(at, count);
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(at);
    return std::string(from, from + static_cast<std::ptrdiff_t>(count));
  }

 private:
  void Need(std::size_t at, std::size_t count) const {
    if (at > bytes_.size() || count > bytes_.size() - at) throw Bad{"cut short"};
  }
  std::vector<unsigned char> bytes_;
};

struct Section {
  std::uint32_t address, size, fileOffset;
};

// The file offset of a relative virtual address.
std::size_t OffsetOf(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections)
    if (rva >= s.address && rva - s.address < s.size) return s.fileOffset + (rva - s.address);
  throw Bad{"an address outside every section"};
}

// The entry of a resource directory (at `directory`, an offset in the file)
// with that number, as an offset from the start of the resources.
std::optional<std::uint32_t> Find(const Image& image, std::size_t directory, std::uint32_t id) {
  const std::uint32_t named = image.U16(directory + 12);
  const std::uint32_t numbered = image.U16(directory + 14);
  for (std::uint32_t i = 0; i < named + numbered; ++i) {
    const std::size_t entry = directory + 16 + std::size_t{8} * i;
    const std::uint32_t name = image.U32(entry);
    if ((name & 0x80000000u) == 0 && (name == id || id == ~0u)) return image.U32(entry + 4);
  }
  return std::nullopt;
}

std::optional<std::string> Resource(const Image& image, std::uint32_t type, std::uint32_t id) {
  if (image.U16(0) != 0x5A4D) throw Bad{"no MZ header"};
  const std::size_t pe = image.U32(0x3C);
  if (image.U32(pe) != 0x00004550) throw Bad{"no PE header"};
  const std::size_t coff = pe + 4;
  const std::uint32_t sectionCount = image.U16(coff + 2);
  const std::size_t optional = coff + 20;
  const std::size_t optionalSize = image.U16(coff + 16);
  const std::uint32_t magic = image.U16(optional);
  if (magic != 0x10B && magic != 0x20B) throw Bad{"an optional header of no known kind"};
  const std::size_t directories = optional + (magic == 0x10B ? 96 : 112);
  const std::uint32_t directoryCount = image.U32(directories - 4);
  if (directoryCount < 3) return std::nullopt;
  const std::uint32_t resourcesRva = image.U32(directories + std::size_t{2} * 8);
  if (resourcesRva == 0) return std::nullopt;

  std::vector<Section> sections;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::size_t header = optional + optionalSize + std::size_t{40} * i;
    const std::uint32_t virtualSize = image.U32(header + 8);
    const std::uint32_t rawSize = image.U32(header + 16);
    sections.push_back({image.U32(header + 12), virtualSize > rawSize ? virtualSize : rawSize,
                        image.U32(header + 20)});
  }
  const std::size_t root = OffsetOf(sections, resourcesRva);

  // Three levels: type, id, language; each entry but the last one names a
  // directory (top bit set).
  std::size_t directory = root;
  for (std::uint32_t key : {type, id, ~0u}) {
    const std::optional<std::uint32_t> next = Find(image, directory, key);
    if (!next) return std::nullopt;
    const bool isDirectory = (*next & 0x80000000u) != 0;
    if (isDirectory != (key != ~0u)) throw Bad{"resource tree of an unknown shape"};
    directory = root + (*next & 0x7FFFFFFFu);
  }
  const std::uint32_t dataRva = image.U32(directory);
  const std::uint32_t size = image.U32(directory + 4);
  return image.Bytes(OffsetOf(sections, dataRva), size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: pe_resource PROGRAM TYPE ID\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    (void)std::fprintf(stderr, "pe_resource: cannot read %s\n", argv[1]);
    return 2;
  }
  Image image(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
  try {
    const std::optional<std::string> data =
        Resource(image, std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
    if (!data) return 1;
    return std::fwrite(data->data(), 1, data->size(), stdout) == data->size() ? 0 : 2;
  } catch (const Bad& bad) {
    (void)std::fprintf(stderr, "pe_resource: %s: %s\n", argv[1], bad.what);
    return 2;
  }
}
