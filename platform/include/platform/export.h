// Symbol visibility. Every module is built with hidden visibility so that each keeps its
// own copy of the core library; interface classes and the exception tree keep default
// visibility so that dynamic_cast and catch work across modules, and the documented
// exports of a module are the only functions it makes visible.
#pragma once

#define KESTRA_VISIBLE __attribute__((visibility("default")))
#define KESTRA_EXPORT_C extern "C" __attribute__((visibility("default")))
