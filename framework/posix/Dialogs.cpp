#include "Dialogs.h"

#include <climits>
#include <iostream>

#include "CodePages.h"
#include "Terminal.h"
#include "Texts.h"

bool TSaveDialog::Execute() {
  // A path as long as the system takes, not the 260 of Windows' dialog: the
  // terminal refuses a longer one and asks again.
  // The terminal speaks the system's code page, as do the names on Linux.
  const terminal::SaveRequest request{Filter,           FilterIndex, FileName.bytes,
                                      InitialDir.bytes, PATH_MAX,    AddedExtension};
  const auto path = terminal::AskSavePath(request, SystemCodePage().Id(), std::cin, std::cerr);
  if (!path) return false;
  FileName = SystemText(*path);
  return true;
}

int MessageDlg(std::string_view message, TMsgDlgType, TMsgDlgButtons, int) {
  return terminal::AskOkCancel(texts::Warning, message, SystemCodePage().Id(), std::cin, std::cerr)
             ? mrOk
             : mrCancel;
}
