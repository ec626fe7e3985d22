#pragma once

// The engine seam as a whole: the environment, its views, their events and downloads.
#include "engine/download.h"
#include "engine/environment.h"
#include "engine/events.h"
#include "engine/profile.h"
#include "engine/request_filter.h"
#include "engine/types.h"
#include "engine/view.h"
#include "engine/virtual_keys.h"
