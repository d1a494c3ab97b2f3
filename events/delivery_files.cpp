// The delivery's file-system table with the platform layer's calls.
#include "events/delivery_files.h"

#include "platform/files.h"
#include "platform/private_profile.h"

DeliveryFiles g_deliveryFiles = {qx::CreateNewFile, qx::ForEachDirectoryEntry,
                                 qx::WritePrivateProfileString};
