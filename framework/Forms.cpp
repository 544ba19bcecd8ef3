// What the application object and the form do alike on every platform.

#include "Forms.h"

#include "CodePages.h"
#include "Exception.h"
#include "Paths.h"

std::string ApplicationTitleFor(std::string_view exeName, const mbcs::CodePage& codePage) {
  const size_t delimiter = mbcs::LastDelimiter(exeName, PathDelimiters, codePage, AlwaysDelimiters);
  std::string_view name =
      delimiter == std::string_view::npos ? exeName : exeName.substr(delimiter + 1);
  name = name.substr(0, mbcs::FindChar(name, '.', codePage));
  if (name.empty()) return {};
  const size_t first = codePage.CharLength(name, 0);
  return std::string(name.substr(0, first)) + AnsiLowerCase(name.substr(first), codePage);
}

ErrorBoxParts ErrorBoxPartsOf(const Exception& failure) {
  const std::string_view pattern = failure.Pattern();
  const size_t at = pattern.find("%s");
  ErrorBoxParts parts{pattern, {}, {}, false};
  if (at != std::string_view::npos) {
    parts = {pattern.substr(0, at), failure.Argument().bytes, pattern.substr(at + 2), false};
  }
  const mbcs::CodePage fixed = mbcs::KnownCodePage(FixedTextCodePage);
  const auto endsAfterDot = [](std::string_view text, const mbcs::CodePage& codePage) {
    return static_cast<unsigned char>(text[mbcs::LastCharStart(text, codePage)]) > '.';
  };
  if (!parts.after.empty()) {
    parts.fullStop = endsAfterDot(parts.after, fixed);
  } else if (!parts.argument.empty()) {
    parts.fullStop = endsAfterDot(parts.argument, CodePageOf(failure.Argument().codePage));
  } else if (!parts.before.empty()) {
    parts.fullStop = endsAfterDot(parts.before, fixed);
  }
  return parts;
}

std::string ErrorBoxText(const Exception& failure) {
  const auto asIs = [](std::string_view part) { return std::string(part); };
  return JoinErrorBox(ErrorBoxPartsOf(failure), asIs, asIs);
}

void TForm::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  SyncWindow();
}

void TForm::SetLeft(int left) {
  left_ = left;
  SyncWindow();
}

void TForm::SetTop(int top) {
  top_ = top;
  SyncWindow();
}

void TForm::SetWidth(int width) {
  width_ = width;
  SyncWindow();
}

void TForm::SetHeight(int height) {
  height_ = height;
  SyncWindow();
}

namespace {
TApplication theApplication;
}  // namespace

// The one application object of the program.
TApplication* Application = &theApplication;

mbcs::Text TApplication::Title() const {
  const mbcs::Text exeName = ExeName();
  const unsigned codePage = exeName.codePage;
  return {
      ApplicationTitleFor(exeName.bytes, codePage == SystemCodePage().Id() ? SystemCodePage()
                                                                           : CodePageOf(codePage)),
      codePage};
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm* created = form.get();
  forms_.push_back(std::move(form));
  if (mainForm_ == nullptr) mainForm_ = created;
  created->CreateWindowNow();
  try {
    created->DoCreate();
  } catch (const Exception& failure) {
    ShowException(failure);
  }
}
