// Entry points of UiResources: the pack is loaded when the module is attached to the process
// and released when it is detached; the three flat exports serve it to any thread, and the
// COM server exports serve KesResource.
#include <dlfcn.h>

#include <new>

#include "CKesResource.h"
#include "ResourceServer.h"
#include "UiResources/PackChoice.h"
#include "platform/export.h"
#include "platform/trace.h"

namespace UiResources {

namespace {

ResourceMaster* g_master = nullptr;

void CreateResourceMaster() {
  if (g_master != nullptr) return;
  const std::filesystem::path pack = ChoosePackFile(ModuleFolder(), LocaleIdFromEnvironment());
  g_master = new (std::nothrow) ResourceMaster();
  if (g_master == nullptr) return;
  g_master->Load(pack);
  platform::OutputDebugString("ResourceMaster created.\n");
}

void ReleaseResourceMaster() {
  if (g_master == nullptr) return;
  delete g_master;
  g_master = nullptr;
  platform::OutputDebugString("ResourceMaster released.\n");
}

__attribute__((constructor)) void AttachProcess() { CreateResourceMaster(); }
__attribute__((destructor)) void DetachProcess() { ReleaseResourceMaster(); }

}  // namespace

const ResourceMaster* GetResourceMaster() { return g_master; }

std::filesystem::path ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
  return (ec ? std::filesystem::path(info.dli_fname) : file).parent_path();
}

}  // namespace UiResources

// The flat exports, under their exact undecorated names.
KESTRA_EXPORT_C const char16_t* UiResourcesGetText(int id) __asm__("_GetText");
KESTRA_EXPORT_C int UiResourcesGetBinary(int id, void* buffer, int length) __asm__("_GetBinary");
KESTRA_EXPORT_C int UiResourcesGetWholeFile(void* buffer, int length) __asm__("_GetWholeFile");

const char16_t* UiResourcesGetText(int id) {
  const UiResources::ResourceMaster* master = UiResources::GetResourceMaster();
  return master == nullptr ? nullptr : master->GetText(id);
}

int UiResourcesGetBinary(int id, void* buffer, int length) {
  const UiResources::ResourceMaster* master = UiResources::GetResourceMaster();
  return master == nullptr ? 0 : master->GetBinary(id, buffer, length);
}

int UiResourcesGetWholeFile(void* buffer, int length) {
  const UiResources::ResourceMaster* master = UiResources::GetResourceMaster();
  return master == nullptr ? 0 : master->GetWholeFile(buffer, length);
}

// The COM server.
namespace {

const platform::ComClassEntry kClasses[] = {platform::ComClassEntryOf<UiResources::CKesResource>(
    CLSID_KesResource, L"KestraView.KesResource.1", L"KestraView.KesResource",
    L"KesResource Class", L"Apartment")};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)
