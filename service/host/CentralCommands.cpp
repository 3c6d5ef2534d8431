// Commands on the central store and the site-wide views.
#include "CommandDispatch.h"
#include "CommonException.h"

namespace command_handlers {

// Placeholders until the central store lands.
void GetCentralStatus(TCommandReader&, TCommandWriter&) {
    throw EWarningError("This service has no central store");
}
void SelSiteHistory(TCommandReader&, TCommandWriter&) {
    throw EWarningError("This service has no central store");
}
void SelSiteGroupedUsage(TCommandReader&, TCommandWriter&) {
    throw EWarningError("This service has no central store");
}

}  // namespace command_handlers
