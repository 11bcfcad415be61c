#include "PlayerWindowsUi/ISubView.h"

ISubView::~ISubView() = default;
