#pragma once

// What a host or tool that loaded the VST3 may look up by name in the plug-in's library: the
// VST3 interface has no way to carry what these tell.
#if defined(_WIN32)
#define LUMO_EXPORT extern "C" __declspec(dllexport)
#else
#define LUMO_EXPORT extern "C" __attribute__ ((visibility ("default")))
#endif
