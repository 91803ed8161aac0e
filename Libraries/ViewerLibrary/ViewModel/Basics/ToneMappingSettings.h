#pragma once
// The tone-mapping record; it lives in the toolkit, whose screen helper fills
// its display part.

#include <Libraries/View/Helpers/ToneMappingSettings.h>
