// Everything the plug-in uses of the host program.
#pragma once

#include "host/CCommPort.h"
#include "host/CDosFile.h"
#include "host/CPipeService.h"
#include "host/CUserProfile.h"
#include "host/CWindow.h"
#include "host/StatusSink.h"
