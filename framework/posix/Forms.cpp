// The application object and the form in a terminal: a form has no window,
// and the message queue is the program's own.

#include "Forms.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <deque>
#include <iostream>

#include "CodePages.h"
#include "Exception.h"
#include "Terminal.h"

namespace {

enum class Message { Quit };

std::deque<Message>& Queue() {
  static std::deque<Message> queue;
  return queue;
}

}  // namespace

struct TForm::Window {};

TForm::TForm() = default;
TForm::~TForm() = default;

void TForm::CreateWindowNow() { window_ = std::make_unique<Window>(); }
void TForm::ShowNow(int) { visible_ = true; }
void TForm::SyncWindow() {}

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->ShowNow(0);
  // The loop ends on the quit message alone, as on Windows. Nothing outside
  // the program can post to this queue, so a queue that runs empty first
  // means a run that would wait there for ever: it ends loudly instead.
  for (;;) {
    if (Queue().empty()) {
      std::cerr << "message loop: the queue is empty and no quit message will come\n";
      std::abort();
    }
    const Message message = Queue().front();
    Queue().pop_front();
    if (message == Message::Quit) return;
  }
}

void TApplication::Terminate() { Queue().push_back(Message::Quit); }

void TApplication::Halt() {
  std::cerr.flush();
  std::exit(0);
}

// POSIX has no call that names the running program's file; Linux names it in
// /proc, and this backend reads it there. Where /proc cannot be read (a
// chroot or a container without it) the program does not know where it is:
// the name it was started by (argv[0], the kernel's AT_EXECFN) is what its
// caller chose, or a path that may name another file by the time it is read,
// and a copy of the program elsewhere matches any check of its contents, so
// none of them is taken for it. A path cut short, or not from the root, is
// no path either.
#if !defined(__linux__)
#error "TApplication::ExeName reads /proc/self/exe, which only Linux has"
#endif
// A Linux path is bytes, taken as the system's code page.
mbcs::Text TApplication::ExeName() const {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/')
    return SystemText({});
  path.resize(static_cast<size_t>(length));
  return SystemText(std::move(path));
}

void TApplication::ShowException(const Exception& failure) {
  // The fixed parts are converted for the terminal; the argument, a path in
  // the system's code page, and the title from the program's name are shown
  // as they are, but for control characters.
  const unsigned codePage = SystemCodePage().Id();
  const std::string text = JoinErrorBox(
      ErrorBoxPartsOf(failure),
      [codePage](std::string_view part) { return terminal::FixedText(part, codePage); },
      [codePage](std::string_view part) { return terminal::Shown(part, codePage); });
  terminal::ShowMessage(terminal::Shown(Title().bytes, codePage), text, std::cin, std::cerr);
}
