/*
 * Defines the destructor out of line, with no cleanup of its own.
 */
#include "windows/ISubView.h"

ISubView::~ISubView() = default;
