// Linkage of the host program's exported classes. The host program defines
// QX_BUILDING_HOST and exports them; the plug-in imports them by name.
#pragma once

#if defined(_WIN32) && defined(QX_BUILDING_HOST)
#define HOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define HOST_API
#else
#define HOST_API __attribute__((visibility("default")))
#endif
