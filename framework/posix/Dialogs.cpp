#include "Dialogs.h"

#include <climits>
#include <iostream>

#include "CodePages.h"
#include "Terminal.h"
#include "Texts.h"

bool TSaveDialog::Execute() {
  // A path as long as the system takes, not the 260 of Windows' dialog: the
  // terminal refuses a longer one and asks again.
  const terminal::SaveRequest request{Filter,     FilterIndex, FileName,
                                      InitialDir, PATH_MAX,    AddedExtension};
  const auto path = terminal::AskSavePath(request, SystemCodePage().Id(), std::cin, std::cerr);
  if (!path) return false;
  FileName = *path;
  FileNameCodePage = SystemCodePage().Id();
  return true;
}

int MessageDlg(std::string_view message, TMsgDlgType, TMsgDlgButtons, int) {
  return terminal::AskOkCancel(texts::Warning, message, SystemCodePage().Id(), std::cin, std::cerr)
             ? mrOk
             : mrCancel;
}
