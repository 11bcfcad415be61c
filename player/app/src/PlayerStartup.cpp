#include "app/PlayerStartup.h"

#include <QApplication>

#include <memory>

#include "app/CMainDlg.h"
#include "platform/com/runtime.h"
#include "recordstore/KesReadRecordFile.h"
#include "base/CClientConfig.h"

namespace app {

namespace {

constexpr int kDefaultJpegBuffer = 2097152;

}  // namespace

bool TuneRecordStore() {
  platform::CComPtr<IKesReadRecordFileEx> reader;
  if (FAILED(platform::CreateInstance(CLSID_KesReadRecordFile, reader)) || !reader) return false;
  int size = kDefaultJpegBuffer;
  try {
    CClientConfig config;
    size = config.GetBufferSizeForEncodingToJpeg();
  } catch (...) {
    // A settings file that cannot be chosen leaves the default.
  }
  return SUCCEEDED(reader->setBufferSizeForEncodingToJpeg(ULONG(size)));
}

int RunPlayer(int argc, char** argv) {
  CoInitialize(nullptr);
  // Only the program's name reaches Qt, so that no option of the command line changes anything.
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("KestraPlayer"), nullptr};
  int exitCode = 0;
  {
    QApplication application(qtArgc, qtArgv);
    // The program ends only when the close question is answered with OK.
    QApplication::setQuitOnLastWindowClosed(false);
    TuneRecordStore();
    auto dialog = std::make_unique<CMainDlg>();
    dialog->Create();
    dialog->show();
    exitCode = QApplication::exec();
    CoUninitialize();
    dialog.reset();
  }
  return exitCode;
}

}  // namespace app
