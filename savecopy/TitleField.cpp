#include "TitleField.h"

#include "CodePages.h"

namespace savecopy {

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string TitleText(std::string_view field) {
  return std::string(field.substr(0, field.find('\0')));
}

std::string SuggestedName(TitleRule rule, std::string_view titleText,
                          const mbcs::CodePage& codePage) {
  std::string_view name = titleText;
  if (rule == TitleRule::Trimmed) {
    name = TrimBlanksAndControls(name);
    // The last character goes, all of its bytes.
    const size_t last = mbcs::LastCharStart(name, codePage);
    if (last != std::string_view::npos) name = name.substr(0, last);
  }
  // A character cut off by a NUL or by the end of the field goes too, and so
  // does one that its going leaves cut off (UTF-8 bytes that are no whole
  // character are read one at a time).
  while (const size_t tail = codePage.IncompleteTail(name)) name.remove_suffix(tail);
  return std::string(name);
}

std::string SuggestedNameIn(TitleRule rule, std::string_view titleText,
                            const mbcs::CodePage& written, unsigned system) {
  return ConvertCodePage(SuggestedName(rule, titleText, written), written.Id(), system);
}

std::string ReadSuggestedName(TFileStream& file, const Profile& profile) {
  char field[TitleFieldWidth] = {};
  file.Seek(profile.titleOffset);
  file.Read(field, sizeof field);
  const std::string text = TitleText(std::string_view(field, sizeof field));
  return SuggestedNameIn(profile.titleRule, text, CodePageOf(FileTextCodePage()),
                         SystemCodePage().Id());
}

}  // namespace savecopy
