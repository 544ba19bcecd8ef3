// The title rules on any field bytes. The first input byte picks the code
// page the rules read by; the rest is what a working file holds from the
// title field's offset on. Its first 30 bytes are the field; a shorter input
// is a file that ends inside the field, so the rest is NUL, and bytes after
// the field must never be taken. Both profiles must propose a name that holds
// no NUL, fits the field, never ends in half a character, and so keeps the
// extension's dot a character of its own. The same bytes read from a working
// file must give the name of the same text brought into the system's code
// page.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "CodePage.h"
#include "CodePages.h"
#include "FileStream.h"
#include "FuzzSupport.h"
#include "PathRules.h"
#include "Profile.h"
#include "TitleField.h"

namespace {

using savecopy::Profile;
using savecopy::TitleFieldWidth;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

void CheckName(const Profile& profile, std::string_view text, const std::string& name,
               unsigned cp) {
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  FUZZ_CHECK(fuzz::HalfCharacterAtEnd(name, cp) == 0);
  // The proposed file name carries the extension as its own.
  FUZZ_CHECK(savecopy::ExtensionOf(name + std::string(profile.extension),
                                   "\\:", mbcs::KnownCodePage(cp)) == profile.extension);

  if (profile.titleRule == savecopy::TitleRule::Raw) {
    // The text as it stands, less the characters whose other bytes were cut
    // off at its end.
    std::string_view whole = text;
    while (const size_t half = fuzz::HalfCharacterAtEnd(whole, cp)) whole.remove_suffix(half);
    FUZZ_CHECK(name.size() <= TitleFieldWidth);
    FUZZ_CHECK(name == whole);
    return;
  }

  // Trimmed: a piece of the text between its first and last byte above 0x20,
  // less its last character and whatever half character that leaves at its
  // end.
  FUZZ_CHECK(name.size() < TitleFieldWidth);
  size_t first = 0;
  while (first < text.size() && IsBlankOrControl(text[first])) ++first;
  size_t end = text.size();
  while (end > first && IsBlankOrControl(text[end - 1])) --end;
  const std::string_view trimmed = text.substr(first, end - first);
  if (trimmed.empty()) {
    FUZZ_CHECK(name.empty());
    return;
  }
  std::string_view rest = trimmed.substr(0, fuzz::LastCharStart(trimmed, cp));
  while (const size_t half = fuzz::HalfCharacterAtEnd(rest, cp)) rest.remove_suffix(half);
  FUZZ_CHECK(name == rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned cp = fuzz::PickCodePage(data[0]);
  ++data;
  --size;
  char field[TitleFieldWidth] = {};
  if (size > 0) std::memcpy(field, data, size < sizeof field ? size : sizeof field);
  const std::string text = savecopy::TitleText(std::string_view(field, sizeof field));
  FUZZ_CHECK(text.size() <= TitleFieldWidth);
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(std::string_view(field, text.size()) == text);
  FUZZ_CHECK(text.size() == TitleFieldWidth || field[text.size()] == '\0');

  const std::string file = fuzz::PrivateFolder() + "temp";
  // The rule reads the host's bytes; only the name is converted.
  const mbcs::CodePage written = CodePageOf(FileTextCodePage());
  const unsigned system = SystemCodePage().Id();
  for (const Profile* profile : {&savecopy::ProfileX, &savecopy::ProfileP}) {
    const std::string name =
        savecopy::SuggestedName(profile->titleRule, text, mbcs::KnownCodePage(cp));
    CheckName(*profile, text, name, cp);

    // A working file that ends where the input ends.
    std::string bytes(profile->titleOffset, 'z');
    bytes.append(reinterpret_cast<const char*>(data), size);
    fuzz::WriteBytes(file, bytes);
    TFileStream stream(SystemText(file), fmOpenRead | fmShareExclusive);
    FUZZ_CHECK(savecopy::ReadSuggestedName(stream, *profile) ==
               ConvertCodePage(savecopy::SuggestedName(profile->titleRule, text, written),
                               written.Id(), system));
  }
  return 0;
}
