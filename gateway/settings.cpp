// Gateway settings (placeholder until the start-up lands).
#include "settings.h"
settingst settings;
