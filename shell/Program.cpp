#include "Program.h"

#include "Forms.h"
#include "MainForm.h"

int RunProgram(const savecopy::Profile& profile) {
  Application->Initialize();
  // The main form, which runs the save-copy job as it is created.
  Application->CreateForm<TForm1>(profile);
  Application->Run();
  return 0;
}
