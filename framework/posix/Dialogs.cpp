#include "Dialogs.h"

#include <iostream>

#include "CodePages.h"
#include "Terminal.h"
#include "Texts.h"

bool TSaveDialog::Execute() {
  const terminal::SaveRequest request{Filter, FilterIndex, FileName, InitialDir, BufferSize};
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
