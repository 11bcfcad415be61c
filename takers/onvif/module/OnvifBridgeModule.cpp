// The ONVIF bridge stand-in module: an in-process COM server of the one class COnvifBridge.
#include "onvif/COnvifBridge.h"

#include "platform/com/server.h"

namespace {

const platform::ComClassEntry kClasses[] = {platform::ComClassEntryOf<onvif::COnvifBridge>(
    CLSID_OnvifBridge, L"OnvifBridge.OnvifBridge.1", L"OnvifBridge.OnvifBridge", L"OnvifBridge Class", L"Both")};

}  // namespace

KESTRA_COM_SERVER_EXPORTS(kClasses)
