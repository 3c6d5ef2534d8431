#pragma once
// Money and dates as the console tests expect them, whatever the machine's
// locale.
#include "CommonFormat.h"

namespace guitest {

inline void UseFixedFormats() {
    TFormatSettings F;
    F.CurrencyString = "$";
    F.ShortDatePattern = "%d.%m.%Y";
    SetFormatSettings(F);
}

}  // namespace guitest
