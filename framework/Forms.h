// The application object and the form.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CodePage.h"
#include "Text.h"

class Exception;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TColor = unsigned;
inline constexpr TColor clBtnFace = 0xFF00000F;  // the system's button-face colour

inline constexpr unsigned char SHIFTJIS_CHARSET = 128;

struct TFont {
  unsigned char Charset = 1;  // the default character set
  int Height = -11;
};

// A window of the program. Its design-time properties are set by the derived
// class's constructor; the application then creates the window and runs the
// creation handler.
class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TColor Color() const { return color_; }
  const TFont& Font() const { return font_; }
  bool Visible() const { return visible_; }

  void SetCaption(std::string caption);
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetColor(TColor color) { color_ = color; }
  void SetFont(const TFont& font) { font_ = font; }

  // The platform's window, once created (null before).
  struct Window;
  Window* Handle() const { return window_.get(); }

 protected:
  // The creation handler: runs once, after the design-time properties, with
  // the window created but not yet shown.
  virtual void DoCreate() {}

 private:
  friend class TApplication;
  void CreateWindowNow();
  void ShowNow(int showCommand);
  void SyncWindow();  // brings the platform window in line with the properties

  std::string caption_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TColor color_ = clBtnFace;
  TFont font_;
  bool visible_ = false;
  std::unique_ptr<Window> window_;
};

class TApplication {
 public:
  TApplication();
  ~TApplication();

  void Initialize();

  // Creates a form of class T, which the application owns from then on; the
  // first one created is the main form. A failure that leaves the creation
  // handler is shown in the error box, and creation goes on as usual.
  template <class T, class... Args>
  T& CreateForm(Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    T& created = *form;
    AddForm(std::move(form));
    return created;
  }

  // Shows the main form as the process was asked to start, and handles
  // messages until the quit message comes.
  void Run();

  // Posts the quit message; the message loop ends when it meets it.
  void Terminate();

  // Ends the process at once with exit code 0; no further message is handled.
  [[noreturn]] void Halt();

  // The full path of the running program, and the title made from it, both
  // in the system's code page, or in UTF-8 (Windows) where the system's
  // cannot hold the path exactly. Empty where the program cannot learn its
  // path whole: never a guess, a part of it, or a look-alike.
  mbcs::Text ExeName() const;
  mbcs::Text Title() const;

  // The error box.
  void ShowException(const Exception& failure);

  TForm* MainForm() const { return mainForm_; }

 private:
  void AddForm(std::unique_ptr<TForm> form);

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// The title the framework gives an application: the program's file name
// without its folder, cut at its first ".", every character after the first
// in lower case; read by the characters of `codePage`.
std::string ApplicationTitleFor(std::string_view exeName, const mbcs::CodePage& codePage);

// The error box's text in its parts: the failure's fixed text before and
// after the argument (code page 932), the argument (in its own code page),
// and whether "." follows. It does when the message's last character sorts
// after "." by byte value; that character is read in the code page of the
// part it ends.
struct ErrorBoxParts {
  std::string_view before;
  std::string_view argument;
  std::string_view after;
  bool fullStop;
};
ErrorBoxParts ErrorBoxPartsOf(const Exception& failure);

// The parts joined into the text a box shows, each brought into the box's
// form: the fixed ones by `fixed`, the argument by `argument` (bytes for a
// terminal, UTF-16 for the Unicode window functions); then the ".".
template <typename Fixed, typename Argument>
auto JoinErrorBox(const ErrorBoxParts& parts, Fixed fixed, Argument argument) {
  auto text = fixed(parts.before);
  text += argument(parts.argument);
  text += fixed(parts.after);
  if (parts.fullStop) text += '.';
  return text;
}

// The error box's text as bytes, the parts joined as they stand.
std::string ErrorBoxText(const Exception& failure);
