#include "IndexUi/SelectorImages.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Outside every namespace, as Q_INIT_RESOURCE requires.
void RegisterSelectorImages() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(selector_images); });
}
