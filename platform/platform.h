// Every basic operating-system service at once, for files that use several
// of them; each has its own header, which new code includes directly.
#pragma once

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/private_profile.h"
#include "platform/thread.h"
